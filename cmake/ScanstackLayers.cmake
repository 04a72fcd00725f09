# Include roots and areas.
#
# Sources spell includes from the repository root ("platform/base/wintypes.h"), yet no target
# sees the root itself: each top-level folder's headers are reached through a folder of the
# build tree that holds one link to it, exported by that folder's <name>_headers target.
# A library links the headers of its own folder and, through the libraries it links, those
# of the layers below, so an include that runs the wrong way does not compile.
# tests/layers/check_includes.py checks the finer rules (scanlld's areas, test folders).
include_guard(GLOBAL)

# scanstack_add_include_root(<folder>): the target <folder>_headers ('/' read as '_').
function(scanstack_add_include_root folder)
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder})
        message(FATAL_ERROR "No folder ${folder} in ${PROJECT_SOURCE_DIR}")
    endif()
    string(REPLACE "/" "_" name ${folder})
    set(root ${PROJECT_BINARY_DIR}/include/${name})
    get_filename_component(link_parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${link_parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    add_library(${name}_headers INTERFACE)
    target_include_directories(${name}_headers INTERFACE ${root})
endfunction()

# scanstack_area_sources(<variable> <area>...): the *.cpp files of the named areas, folders of
# the calling folder. A missing area is a configure error.
function(scanstack_area_sources variable)
    set(sources)
    foreach(area ${ARGN})
        if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/CMakeLists.txt)
            message(FATAL_ERROR "No area ${area} (with its CMakeLists.txt) in ${CMAKE_CURRENT_SOURCE_DIR}")
        endif()
        file(GLOB area_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.cpp)
        list(APPEND sources ${area_sources})
    endforeach()
    set(${variable} ${sources} PARENT_SCOPE)
endfunction()

# scanstack_add_areas(<area>...): each area's own CMakeLists.txt (its tests and tools), added
# once the library of the areas exists.
function(scanstack_add_areas)
    foreach(area ${ARGN})
        add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/${area})
    endforeach()
endfunction()
