/*
 * The main of every test program: the whole process runs in a fresh world. CTest starts one
 * process per test, so each test has its own.
 */
#include <gtest/gtest.h>

#include "tests/support/temp_world.h"

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    scanstack::test::TempWorld world;
    return RUN_ALL_TESTS();
}
