/*
 * The presets of the driver settings page over files in a world of the test's own.
 */
#include <QString>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "scanpanel/presets/DriverPresets.h"
#include "scanpanel/tests/support/PresetXml.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/temp_world.h"

namespace {

namespace fs = std::filesystem;

using scanpanel::test::kPresetXml;

// Each test gets its own temporary world with a "presets" folder made in SetUp; write creates or
// overwrites a file in binary mode, so the bytes land unchanged.
class DriverPresetsTest : public ::testing::Test
{
protected:
    fs::path write(const std::string &name, const std::string &content)
    {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    static QString qt(const fs::path &path) { return QString::fromStdString(path.string()); }

    void SetUp() override { fs::create_directories(folder_); }

    scanstack::test::TempWorld world_;
    // Declared after world_, so it is initialised from the world's path only once the world
    // exists.
    const fs::path folder_ = world_.path() / "presets";
};

TEST_F(DriverPresetsTest, ProfileHasStream)
{
    // A byte order mark, then each byte followed by a zero byte, which is UTF-16LE for ASCII text.
    std::string utf16 = "\xFF\xFE";
    for (char c : kPresetXml)
        utf16 += std::string {c, '\0'};
    // The DocumentSources element up to the Scanner end tag, written alone as a fragment that only
    // an external entity could bring into a document.
    const std::string sources
        = kPresetXml.substr(kPresetXml.find("<DocumentSources>"),
                            kPresetXml.find("</Scanner>") - kPresetXml.find("<DocumentSources>"));
    const fs::path fragment = write("fragment.xml", sources);
    // An external document type declaring that entity, for the case where the declaration itself
    // is outside the file.
    const fs::path dtd = write("outside.dtd", "<!ENTITY s SYSTEM \"" + fragment.string() + "\">");
    const struct {
        const char *what;
        std::string content;
        bool preset;
    } cases[] = {
        {"a stream item", kPresetXml, true},
        {"UTF-16 with its mark", utf16, true},
        {"another stream name",
         "<Scanner><DocumentSources><List><Item Name=\"DocumentSource\"><ImageSources><List>"
         "<Item Name=\"ImageSource\"><Streams><List><Item Name=\"Other\"/></List></Streams>"
         "</Item></List></ImageSources></Item></List></DocumentSources></Scanner>",
         false},
        {"no stream list", "<Scanner><DocumentSources/></Scanner>", false},
        {"not XML", "Scanner: stream", false},
        {"the sources only through an external entity",
         "<!DOCTYPE Scanner [<!ENTITY s SYSTEM \"" + fragment.string()
             + "\">]>\n<Scanner>&s;</Scanner>",
         false},
        {"the entity only in an external document type",
         "<!DOCTYPE Scanner SYSTEM \"" + dtd.string() + "\">\n<Scanner>&s;</Scanner>", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case overwrites the same case.xml. Both entity cases expect false, as the file
        // parse neither fetches the fragment nor loads the external document type.
        EXPECT_EQ(scanpanel::ProfileHasStream(qt(write("case.xml", c.content))), c.preset);
    }
    EXPECT_FALSE(scanpanel::ProfileHasStream(qt(folder_ / "missing.xml")));
}

TEST_F(DriverPresetsTest, NamesOfThePresetFilesOnly)
{
    write("Office.xml", kPresetXml);
    write("Two.dots.xml", kPresetXml);
    write("NoExtension", kPresetXml);
    write("LastUsedFlatbed.xml", kPresetXml);
    write("lastusedlower.xml", kPresetXml);
    write("Broken.xml", "<Scanner>");
    write("Plain.xml", "<Scanner/>");
    fs::create_directory(folder_ / "Folder.xml");
    fs::create_symlink(folder_ / "Office.xml", folder_ / "Link.xml");

    // Kept: Office, Two.dots (only the last extension cut), NoExtension whole and lastusedlower;
    // left out: the "LastUsed" file, Broken, Plain with no stream, the folder and the link.
    QStringList names = scanpanel::presetNames(qt(folder_));
    // Sorted here because the function keeps the directory's unsorted order.
    names.sort();
    EXPECT_EQ(names, QStringList({"NoExtension", "Office", "Two.dots", "lastusedlower"}));
    EXPECT_TRUE(scanpanel::presetNames(qt(folder_ / "missing")).isEmpty());
}

TEST_F(DriverPresetsTest, FolderPerModelBelowTheDataLocation)
{
    const fs::path data = world_.path() / "data home";
    // On this platform the first generic data location follows XDG_DATA_HOME, which is set only
    // for this scope.
    const platform::test::ScopedVariable dataHome("XDG_DATA_HOME", data.c_str());
    EXPECT_EQ(scanpanel::presetFolder("PQMT"), qt(data / "Pelmora" / "TWAIN" / "PQMT"));
}

} // namespace
