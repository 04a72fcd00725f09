/*
 * The main of the Qt test programs: a fresh world, as for every test program, and one
 * application object for the whole run, shown on the offscreen platform unless the caller
 * chose another.
 */
#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/support/temp_world.h"

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    scanstack::test::TempWorld world;
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
