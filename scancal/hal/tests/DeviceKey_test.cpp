/*
 * The names the calibration tool derives from its device key.
 */
#include <gtest/gtest.h>

#include "foundation/util/MakerFolders.h"

#include "scancal/hal/DeviceKey.h"

namespace {

// In "Orbit #2" the '#' is at index 6, so the text before index 5 (the blank) is kept, giving
// Orbit. In "#2 Orbit" the '#' is at 0 and in "O#2" at 1, both below 2, so those names stay whole.
// "Or#2" has it at 2 and keeps only "O".
TEST(ShortDeviceName, CutsTheBlankAndNumberAfterTheModelName)
{
    const struct {
        std::u16string friendlyName;
        std::u16string shortName;
    } cases[] = {
        {u"Orbit #2", u"Orbit"},
        {u"Orbit Duo #12", u"Orbit Duo"},
        {u"#2 Orbit", u"#2 Orbit"},
        {u"O#2", u"O#2"},
        {u"Or#2", u"O"},
        {u"Orbit", u"Orbit"},
        {u"", u""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(scancal::ShortDeviceName(c.friendlyName), c.shortName);
}

// Only a name with no '/' or '\' is moved: the expected path is the PQMT folder text followed
// directly by the file name, and both full-path forms come back unchanged.
TEST(PluginPath, AFullPathStaysAndAFileNameIsInTheModelsFolder)
{
    std::u16string folder;
    ASSERT_TRUE(GetProgramFilesX86Folder(u"PQMT", folder));
    EXPECT_EQ(scancal::PluginPath(u"scanpanel.dll", u"PQMT"), folder + u"scanpanel.dll");
    EXPECT_EQ(scancal::PluginPath(u"/opt/panel/scanpanel.dll", u"PQMT"),
              u"/opt/panel/scanpanel.dll");
    EXPECT_EQ(scancal::PluginPath(u"C:\\panel\\scanpanel.dll", u"PQMT"),
              u"C:\\panel\\scanpanel.dll");
}

} // namespace
