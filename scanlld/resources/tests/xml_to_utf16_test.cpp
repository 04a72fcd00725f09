/*
 * The build's converter of XML resources, run as the build runs it: well-formed UTF-8 becomes
 * UTF-16LE behind one byte-order mark; anything else fails and leaves no output behind.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using scanstack::test::ChildProcess;

// Every file a test touches sits directly under the folder named by the SCANSTACK_ROOT environment
// variable, so the tests need that variable set.
fs::path worldFile(const std::string &name)
{
    return fs::path(std::getenv("SCANSTACK_ROOT")) / name;
}

void writeBytes(const fs::path &path, const std::string &bytes)
{
    // Binary mode keeps the "\r\n" of the first case byte for byte, and the temporary stream
    // closes at the end of the statement, so the file is complete before the tool reads it.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The tool's exit code: 0 for success, 1 for a refused or unreadable input or an unwritable
// output. An empty result from wait, as when the 30-second limit passes, becomes -1, which no test
// expects.
int convert(const fs::path &input, const fs::path &output)
{
    ChildProcess tool("scanlld_xml_to_utf16", {input.string(), output.string()});
    return tool.wait(std::chrono::seconds(30)).value_or(-1);
}

TEST(XmlToUtf16, WellFormedUtf8BecomesUtf16LeBehindOneMark)
{
    // Expected outputs with NUL bytes take an explicit length, since a plain literal would stop at
    // the first NUL. For example, C3 A9 decodes to U+00E9, giving E9 00, and F0 9D 84 9E decodes
    // to U+1D11E, which becomes the surrogate pair D834 DD1E, giving 34 D8 1E DD.
    const struct {
        const char *what;
        std::string input;
        std::string output;
    } cases[] = {
        {"ascii and line ends", "<a>\r\n</a>\n",
         std::string("\xFF\xFE<\0a\0>\0\r\0\n\0<\0/\0a\0>\0\n\0", 22)},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E",
         std::string("\xFF\xFE\xE9\x00\xAC\x20\x34\xD8\x1E\xDD", 10)},
        {"a UTF-8 mark is dropped", "\xEF\xBB\xBFx", std::string("\xFF\xFEx\0", 4)},
        {"empty", "", "\xFF\xFE"},
    };
    // All cases share one pair of paths, so each case overwrites the files of the one before it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path input = worldFile("in.xml");
        const fs::path output = worldFile("out.utf16");
        writeBytes(input, c.input);
        ASSERT_EQ(convert(input, output), 0);
        EXPECT_EQ(readBytes(output), c.output);
        // The tool writes to the output name plus ".partial" and renames it into place, so a
        // finished run must leave no such file.
        EXPECT_FALSE(fs::exists(output.string() + ".partial"));
    }
}

TEST(XmlToUtf16, IllFormedUtf8FailsWithoutOutput)
{
    const struct {
        const char *what;
        std::string input;
    } cases[] = {
        {"a continuation byte without its lead byte", "<a>\x80</a>"},
        {"an overlong two-byte form of the slash", "<a>\xC0\xAF</a>"},
        {"an encoded surrogate code unit", "<a>\xED\xA0\x80</a>"},
        {"a code point above U+10FFFF", "<a>\xF4\x90\x80\x80</a>"},
        {"a sequence cut short by the end of the file", "<a>\xE2\x82"},
        {"Latin-1 text, as an editor might save it", "<a>caf\xE9</a>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path input = worldFile("bad.xml");
        const fs::path output = worldFile("bad.utf16");
        writeBytes(input, c.input);
        // Any refused input gives exit code 1 rather than 2, which the tool keeps for a wrong
        // argument count.
        EXPECT_EQ(convert(input, output), 1);
        EXPECT_FALSE(fs::exists(output));
        EXPECT_FALSE(fs::exists(output.string() + ".partial"));
    }
}

TEST(XmlToUtf16, MissingInputOrOutputFolderFails)
{
    const fs::path input = worldFile("good.xml");
    writeBytes(input, "<a/>");
    const fs::path absentFolder = worldFile("absent");
    // absent.xml is never written, so the read fails before any output is attempted.
    EXPECT_EQ(convert(worldFile("absent.xml"), worldFile("none.utf16")), 1);
    EXPECT_FALSE(fs::exists(worldFile("none.utf16")));
    // The output folder does not exist, so opening the ".partial" file fails, and the tool must
    // not create the folder.
    EXPECT_EQ(convert(input, absentFolder / "out.utf16"), 1);
    EXPECT_FALSE(fs::exists(absentFolder));
}

} // namespace
