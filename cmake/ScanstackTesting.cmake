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
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock ${main})
    gtest_discover_tests(${T_NAME}
        PROPERTIES LABELS ${T_LABEL} ENVIRONMENT QT_QPA_PLATFORM=offscreen
        DISCOVERY_TIMEOUT 60)
endfunction()
