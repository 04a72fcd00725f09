# Compiled-in resources and version information for programs and libraries.
#
# scanstack_add_resources(<target> TYPE <type> ID <id> FILE <path> [TYPE ... ID ... FILE ...])
#   Embeds each file byte for byte into <target> (an executable, shared or module library)
#   and registers it with libplatform under the target's own module handle, for
#   FindResourceW/LoadResource/LockResource/SizeofResource. <type> and <id> are each a number
#   (1-65535) or a name ([A-Za-z_][A-Za-z0-9_]*, matched without case). Relative paths are
#   taken from the calling folder. The files are included by the assembler (.incbin), so a
#   change to one rebuilds only the generated source. May be called more than once per target.
#   Links <target> to platform (PRIVATE).
#
# scanstack_add_version_info(<target> [COMPANY <text>] [PRODUCT <text>] [DESCRIPTION <text>])
#   Gives <target> the version information that GetFileVersionInfoW reads from the file on
#   disk: the project version (major.minor.patch.tweak, missing parts 0) as the fixed file and
#   product versions and as the strings FileVersion and ProductVersion ("1, 0, 0, 0"), plus
#   CompanyName, ProductName and FileDescription when given. Once per target.
#
# The generated sources go to the calling folder's build folder; they are rewritten only when
# their text changes.
include_guard(GLOBAL)

function(_scanstack_write_if_changed path content)
    if(EXISTS "${path}")
        file(READ "${path}" old)
        if(old STREQUAL content)
            return()
        endif()
    endif()
    file(WRITE "${path}" "${content}")
endfunction()

function(_scanstack_check_linkable target)
    get_target_property(kind ${target} TYPE)
    if(NOT kind MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
        message(FATAL_ERROR
            "${target}: resources need an executable, shared or module library, not ${kind}")
    endif()
endfunction()

# A resource type or id as C++ ResourceKey initialiser.
function(_scanstack_resource_key value out)
    if(value MATCHES "^[0-9]+$")
        if(value LESS 1 OR value GREATER 65535)
            message(FATAL_ERROR "resource number out of range 1-65535: ${value}")
        endif()
        set(${out} "{nullptr, ${value}}" PARENT_SCOPE)
    elseif(value MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
        set(${out} "{u\"${value}\", 0}" PARENT_SCOPE)
    else()
        message(FATAL_ERROR "resource type or id is neither a number nor a name: '${value}'")
    endif()
endfunction()

function(scanstack_add_resources target)
    _scanstack_check_linkable(${target})
    list(LENGTH ARGN words)
    math(EXPR extra "${words} % 6")
    set(usage "scanstack_add_resources(${target}): expected TYPE <type> ID <id> FILE <path> ...")
    if(words EQUAL 0 OR NOT extra EQUAL 0)
        message(FATAL_ERROR "${usage}")
    endif()

    get_property(set_index TARGET ${target} PROPERTY SCANSTACK_RESOURCE_SETS)
    if(NOT set_index)
        set(set_index 0)
    endif()
    math(EXPR next_index "${set_index} + 1")
    set_property(TARGET ${target} PROPERTY SCANSTACK_RESOURCE_SETS ${next_index})
    string(MAKE_C_IDENTIFIER "scanstack_resource_${target}_${set_index}" prefix)

    set(assembly "")
    set(declarations "")
    set(entries "")
    set(files "")
    set(seen "")
    math(EXPR last "${words} - 1")
    set(entry 0)
    foreach(i RANGE 0 ${last} 6)
        math(EXPR i_type "${i} + 1")
        math(EXPR i_id_word "${i} + 2")
        math(EXPR i_id "${i} + 3")
        math(EXPR i_file_word "${i} + 4")
        math(EXPR i_file "${i} + 5")
        list(GET ARGN ${i} w_type)
        list(GET ARGN ${i_id_word} w_id)
        list(GET ARGN ${i_file_word} w_file)
        if(NOT w_type STREQUAL "TYPE" OR NOT w_id STREQUAL "ID" OR NOT w_file STREQUAL "FILE")
            message(FATAL_ERROR "${usage}")
        endif()
        list(GET ARGN ${i_type} type)
        list(GET ARGN ${i_id} id)
        list(GET ARGN ${i_file} file)

        string(TOUPPER "${type}/${id}" key)
        if(key IN_LIST seen)
            message(FATAL_ERROR "scanstack_add_resources(${target}): ${type} ${id} given twice")
        endif()
        list(APPEND seen "${key}")

        _scanstack_resource_key("${type}" type_key)
        _scanstack_resource_key("${id}" id_key)
        get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        foreach(bad "\"" "\\" "\n")
            string(FIND "${file}" "${bad}" at)
            if(at GREATER -1)
                message(FATAL_ERROR "resource path holds a quote, backslash or line break: ${file}")
            endif()
        endforeach()
        list(APPEND files "${file}")

        set(symbol "${prefix}_${entry}")
        string(APPEND assembly
            "    .balign 16\n"
            "    .globl ${symbol}_begin\n"
            "    .hidden ${symbol}_begin\n"
            "${symbol}_begin:\n"
            "    .incbin \"${file}\"\n"
            "    .globl ${symbol}_end\n"
            "    .hidden ${symbol}_end\n"
            "${symbol}_end:\n")
        set(hidden "__attribute__((visibility(\"hidden\"))) extern const unsigned char")
        string(APPEND declarations "${hidden} ${symbol}_begin[];\n" "${hidden} ${symbol}_end[];\n")
        string(APPEND entries "    {${type_key}, ${id_key}, ${symbol}_begin, ${symbol}_end},\n")
        math(EXPR entry "${entry} + 1")
    endforeach()

    set(source "${CMAKE_CURRENT_BINARY_DIR}/${prefix}.cpp")
    _scanstack_write_if_changed("${source}"
"/* Resources of ${target}, generated by scanstack_add_resources(): do not edit. */
#include \"platform/module/resource_registry.h\"

asm(R\"scanstack(
    .section .rodata.scanstack_resources,\"a\"
${assembly}    .previous
)scanstack\");

extern \"C\" {
${declarations}}

namespace {

const platform::module::ResourceEntry kEntries[] = {
${entries}};

const platform::module::ResourceTable kTable(kEntries);

} /* namespace */
")
    target_sources(${target} PRIVATE "${source}")
    set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES
        OBJECT_DEPENDS "${files}")
    target_link_libraries(${target} PRIVATE platform)
endfunction()

# A text for a C string literal: quotes and backslashes escaped; line breaks refused.
function(_scanstack_c_text value out)
    if(value MATCHES "[\r\n]")
        message(FATAL_ERROR "version text holds a line break: ${value}")
    endif()
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(scanstack_add_version_info target)
    _scanstack_check_linkable(${target})
    cmake_parse_arguments(V "" "COMPANY;PRODUCT;DESCRIPTION" "" ${ARGN})
    if(V_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR
            "scanstack_add_version_info(${target}): unknown arguments ${V_UNPARSED_ARGUMENTS}")
    endif()
    get_property(done TARGET ${target} PROPERTY SCANSTACK_VERSION_INFO)
    if(done)
        message(FATAL_ERROR "scanstack_add_version_info(${target}) called twice")
    endif()
    set_property(TARGET ${target} PROPERTY SCANSTACK_VERSION_INFO TRUE)

    set(parts "")
    foreach(part MAJOR MINOR PATCH TWEAK)
        set(number "${PROJECT_VERSION_${part}}")
        if(NOT number MATCHES "^[0-9]+$")
            set(number 0)
        endif()
        list(APPEND parts ${number})
    endforeach()
    list(JOIN parts "." dotted)
    list(JOIN parts ", " spaced)
    get_target_property(kind ${target} TYPE)
    if(kind STREQUAL "EXECUTABLE")
        set(file_type 1)
    else()
        set(file_type 2)
    endif()

    set(text "SCANSTACK-VERSION-1\\n@FileVersion=${dotted}\\n@ProductVersion=${dotted}\\n")
    string(APPEND text "@FileType=${file_type}\\n")
    string(APPEND text "FileVersion=${spaced}\\nProductVersion=${spaced}\\n")
    foreach(field COMPANY:CompanyName PRODUCT:ProductName DESCRIPTION:FileDescription)
        string(REPLACE ":" ";" field "${field}")
        list(GET field 0 argument)
        list(GET field 1 key)
        if(DEFINED V_${argument})
            _scanstack_c_text("${V_${argument}}" value)
            string(APPEND text "${key}=${value}\\n")
        endif()
    endforeach()

    string(MAKE_C_IDENTIFIER "scanstack_version_${target}" prefix)
    set(source "${CMAKE_CURRENT_BINARY_DIR}/${prefix}.cpp")
    _scanstack_write_if_changed("${source}"
"/* Version information of ${target}, generated by scanstack_add_version_info(): do not edit.
 * GetFileVersionInfoW reads this section from the file on disk. */
__attribute__((section(\".scanstack.version\"), used))
static const char kVersionInfo[] = \"${text}\";
")
    target_sources(${target} PRIVATE "${source}")
endfunction()
