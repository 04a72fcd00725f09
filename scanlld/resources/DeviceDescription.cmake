# The device description resource: the UTF-8 master DeviceDescription.xml, converted at build
# time into the embedded form (UTF-16LE behind the byte-order mark FF FE) by the host tool
# scanlld_xml_to_utf16, which refuses a master that is not well-formed UTF-8.
#
# scanlld_add_device_description(<target>)
#   Embeds the converted description into <target> (an executable or shared library) as
#   resource type XML, id 110. The conversion runs once per build tree, again whenever the
#   master or the tool changes, and before <target> is built.
include_guard(GLOBAL)

add_executable(scanlld_xml_to_utf16 ${CMAKE_CURRENT_LIST_DIR}/tools/xml_to_utf16.cpp)
target_link_libraries(scanlld_xml_to_utf16 PRIVATE platform)

set(_scanlld_description_master ${CMAKE_CURRENT_LIST_DIR}/DeviceDescription.xml)
set(_scanlld_description_output ${CMAKE_CURRENT_BINARY_DIR}/DeviceDescription.xml.utf16)
add_custom_command(OUTPUT ${_scanlld_description_output}
    COMMAND scanlld_xml_to_utf16 ${_scanlld_description_master} ${_scanlld_description_output}
    DEPENDS scanlld_xml_to_utf16 ${_scanlld_description_master}
    COMMENT "Converting the device description to UTF-16LE"
    VERBATIM)
add_custom_target(scanlld_device_description DEPENDS ${_scanlld_description_output})
set_property(GLOBAL PROPERTY SCANLLD_DEVICE_DESCRIPTION_FILE ${_scanlld_description_output})

function(scanlld_add_device_description target)
    get_property(description GLOBAL PROPERTY SCANLLD_DEVICE_DESCRIPTION_FILE)
    add_dependencies(${target} scanlld_device_description)
    scanstack_add_resources(${target} TYPE XML ID 110 FILE ${description})
endfunction()
