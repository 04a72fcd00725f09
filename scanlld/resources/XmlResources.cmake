# The driver's XML resources: UTF-8 masters converted at build time into the embedded form
# (UTF-16LE behind the byte-order mark FF FE) by the host tool scanlld_xml_to_utf16, which
# refuses a master that is not well-formed UTF-8. They are the device description
# (DeviceDescription.xml, id 110) and the template of the per-piece result document
# (ResultTemplate.xml, id 120).
#
# scanlld_add_device_description(<target>)
#   Embeds every converted resource into <target> (an executable or shared library) as
#   resource type XML with its id. The conversion runs once per build tree, again whenever
#   a master or the tool changes, and before <target> is built.
include_guard(GLOBAL)

add_executable(scanlld_xml_to_utf16 ${CMAKE_CURRENT_LIST_DIR}/tools/xml_to_utf16.cpp)
target_link_libraries(scanlld_xml_to_utf16 PRIVATE platform)

set(_scanlld_xml_resources "")
set(_scanlld_xml_outputs "")
foreach(_scanlld_resource IN ITEMS "DeviceDescription;110" "ResultTemplate;120")
    list(GET _scanlld_resource 0 _scanlld_name)
    list(GET _scanlld_resource 1 _scanlld_id)
    set(_scanlld_master ${CMAKE_CURRENT_LIST_DIR}/${_scanlld_name}.xml)
    set(_scanlld_output ${CMAKE_CURRENT_BINARY_DIR}/${_scanlld_name}.xml.utf16)
    add_custom_command(OUTPUT ${_scanlld_output}
        COMMAND scanlld_xml_to_utf16 ${_scanlld_master} ${_scanlld_output}
        DEPENDS scanlld_xml_to_utf16 ${_scanlld_master}
        COMMENT "Converting ${_scanlld_name}.xml to UTF-16LE"
        VERBATIM)
    list(APPEND _scanlld_xml_resources TYPE XML ID ${_scanlld_id} FILE ${_scanlld_output})
    list(APPEND _scanlld_xml_outputs ${_scanlld_output})
endforeach()
add_custom_target(scanlld_xml_resources DEPENDS ${_scanlld_xml_outputs})
set_property(GLOBAL PROPERTY SCANLLD_XML_RESOURCES ${_scanlld_xml_resources})

function(scanlld_add_device_description target)
    get_property(resources GLOBAL PROPERTY SCANLLD_XML_RESOURCES)
    add_dependencies(${target} scanlld_xml_resources)
    scanstack_add_resources(${target} ${resources})
endfunction()
