# scanstack_add_test(NAME <target> SOURCES ... LIBS ... [LABEL unit|e2e|gui])
# One GoogleTest program; every test in it is registered with CTest under the label and
# runs in a fresh world of its own. A gui program has one Qt application object and runs on
# the offscreen platform (tests/support/gui_test_main.cpp).
function(scanstack_add_test)
    cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
    if(NOT T_LABEL)
        set(T_LABEL unit)
    endif()
    set(main scanstack_testsupport)
    if(T_LABEL STREQUAL gui)
        set(main scanstack_testsupport_gui Qt5::Test foundation_qtui_offscreen_leaks)
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    set_property(GLOBAL APPEND PROPERTY SCANSTACK_TESTS_${T_LABEL} ${T_NAME})
    set_property(GLOBAL APPEND PROPERTY SCANSTACK_TESTS ${T_NAME})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock ${main})
    gtest_discover_tests(${T_NAME}
        PROPERTIES LABELS ${T_LABEL} ENVIRONMENT QT_QPA_PLATFORM=offscreen
        DISCOVERY_TIMEOUT 60)
endfunction()

# scanstack_collect_targets(<var> <dir>): every target defined in <dir> and below.
function(scanstack_collect_targets var dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        scanstack_collect_targets(below ${sub})
        list(APPEND targets ${below})
    endforeach()
    set(${var} ${targets} PARENT_SCOPE)
endfunction()

# scanstack_add_label_targets(<label>...): a target tests_<label> per label that builds what
# that label's tests run: their own programs, and the stack, the simulator, the stand-ins and
# the tools, which the tests start and load. Other labels' test programs, the benchmarks and
# the fuzz targets are left out.
function(scanstack_add_label_targets)
    scanstack_collect_targets(all ${PROJECT_SOURCE_DIR})
    get_property(tests GLOBAL PROPERTY SCANSTACK_TESTS)
    set(stack "")
    foreach(target ${all})
        get_target_property(type ${target} TYPE)
        get_target_property(dir ${target} SOURCE_DIR)
        if(type STREQUAL "UTILITY" OR type STREQUAL "INTERFACE_LIBRARY"
                OR target IN_LIST tests OR target MATCHES "_fuzz$"
                OR dir MATCHES "^${PROJECT_SOURCE_DIR}/(bench|fuzz)(/|$)")
            continue()
        endif()
        list(APPEND stack ${target})
    endforeach()
    foreach(label ${ARGN})
        get_property(own GLOBAL PROPERTY SCANSTACK_TESTS_${label})
        add_custom_target(tests_${label})
        add_dependencies(tests_${label} ${stack} ${own})
    endforeach()
endfunction()
