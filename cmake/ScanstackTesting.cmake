# scanstack_add_test(NAME <target> SOURCES ... LIBS ... [LABEL unit|e2e|gui])
# One GoogleTest program; every test in it is registered with CTest under the label and
# runs in a fresh world of its own.
function(scanstack_add_test)
    cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
    if(NOT T_LABEL)
        set(T_LABEL unit)
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock scanstack_testsupport)
    gtest_discover_tests(${T_NAME}
        PROPERTIES LABELS ${T_LABEL}
        DISCOVERY_TIMEOUT 60)
endfunction()
