/*
 * The reg tool, run as a child process in the test's world: add, query output, export,
 * import into a fresh world, delete, and its failures.
 */
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/registry/tests/registry_test_util.h"
#include "platform/world/world.h"

#include "tests/support/child_process.h"
#include "tests/support/temp_world.h"

using namespace registry_test;

namespace {

// Runs the reg command-line tool as a child process and checks its exit code, stdout and stderr
// against fixed text, cross-checking the registry with direct Reg* calls. runReg is the only route
// to the tool: it points descriptors 0 to 2 at /dev/null and at two files in the world root while
// the child starts, restores them, waits, and returns the exit code and both outputs as a RegRun.
// snapshot flattens a key tree into lines of path, name, type and bytes, so a tree exported and
// imported into a fresh TempWorld can be compared with the original. kAdds and kTestBlock pair the
// add commands with the query output they must produce.
struct RegRun {
    int exitCode;
    std::string out;
    std::string err;
};

std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/* Runs reg with args; its stdout and stderr go to files while the child is started, since
 * it inherits this process's descriptors. stdin is /dev/null, so a question is answered
 * by the end of input. */
RegRun runReg(const std::vector<std::string> &args)
{
    // Both files are truncated by open below, so a RegRun holds only the output of this run.
    const std::filesystem::path outPath = platform::world::root() / "reg.out";
    const std::filesystem::path errPath = platform::world::root() / "reg.err";
    // Flushed first so that buffered output of the test itself does not land in the child's files.
    std::fflush(stdout);
    std::fflush(stderr);
    // Copies of the test's own stdin, stdout and stderr, restored once the child has started.
    const int saved[3] = {dup(0), dup(1), dup(2)};
    // Opened with O_CLOEXEC so they reach the child only through descriptors 0 to 2, since dup2
    // leaves the new descriptor without that flag.
    const int redirected[3]
        = {open("/dev/null", O_RDONLY | O_CLOEXEC),
           open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600),
           open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    for (int fd = 0; fd < 3; ++fd)
        dup2(redirected[fd], fd);
    std::optional<int> code;
    {
        scanstack::test::ChildProcess child("reg", args);
        // Restored straight after the child starts, so the test's own output during the wait goes
        // to the real streams again.
        for (int fd = 0; fd < 3; ++fd) {
            dup2(saved[fd], fd);
            close(saved[fd]);
            close(redirected[fd]);
        }
        code = child.wait(std::chrono::seconds(60));
    }
    EXPECT_TRUE(code.has_value()) << "reg did not end";
    // A child that did not end within 60 s reports -1, which fails every check that expects exit
    // code 0 or 1.
    return {code.value_or(-1), readFile(outPath), readFile(errPath)};
}

const char *const kKey = "HKLM\\SOFTWARE\\Maker\\Test";

// Covers the default value (/ve), a lowercase type name, a hex QWORD above 32 bits, binary hex and
// a multi-string split by \0. The last entry uses the full hive name, dash options with an
// uppercase -F, and embedded quotes and backslashes, and it creates Child below Test.
const std::vector<std::vector<std::string>> kAdds = {
    {"add", kKey, "/ve", "/d", "default text", "/f"},
    {"add", kKey, "/v", "Text", "/d", "hello world", "/f"},
    {"add", kKey, "/v", "Path", "/t", "REG_EXPAND_SZ", "/d", "%ProgramFiles%\\x", "/f"},
    {"add", kKey, "/v", "Count", "/t", "reg_dword", "/d", "42", "/f"},
    {"add", kKey, "/v", "Big", "/t", "REG_QWORD", "/d", "0x100000000", "/f"},
    {"add", kKey, "/v", "Blob", "/t", "REG_BINARY", "/d", "00ff10", "/f"},
    {"add", kKey, "/v", "List", "/t", "REG_MULTI_SZ", "/d", "one\\0two", "/f"},
    {"add", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Test\\Child", "-v", "Quote", "-d",
     "say \"hi\" \\ back", "-F"},
};

// Expected query output for Test: values sorted by name, name, type and data separated by four
// spaces, 42 shown as 0x2a, binary as uppercase hex, and a blank line at the end.
const std::string kTestBlock = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Test\n"
                               "    (Default)    REG_SZ    default text\n"
                               "    Big    REG_QWORD    0x100000000\n"
                               "    Blob    REG_BINARY    00FF10\n"
                               "    Count    REG_DWORD    0x2a\n"
                               "    List    REG_MULTI_SZ    one\\0two\n"
                               "    Path    REG_EXPAND_SZ    %ProgramFiles%\\x\n"
                               "    Text    REG_SZ    hello world\n"
                               "\n";
// A query without /s lists the subkey's path after the block but not its values.
const std::string kQueryOutput
    = "\n" + kTestBlock + "HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Test\\Child\n";

/* Every value below the key, with its key's path, type and bytes. */
std::vector<std::string> snapshot(HKEY root, const std::u16string &path)
{
    // Each line is path|name|type|bytes with every byte as a decimal followed by a comma. A key's
    // values come first, then each subkey's lines in enumeration order, reached by recursion on
    // the full path. UTF-16 names are narrowed one code unit per char.
    std::vector<std::string> lines;
    const platform::UniqueHkey key = openKey(root, path.c_str());
    for (const std::u16string &name : valueNames(key.get())) {
        const Stored value = queryValue(key.get(), name.c_str());
        std::string line = std::string(path.begin(), path.end()) + "|"
            + std::string(name.begin(), name.end()) + "|" + std::to_string(value.type) + "|";
        for (BYTE b : value.data)
            line += std::to_string(b) + ",";
        lines.push_back(line);
    }
    for (const std::u16string &name : subkeyNames(key.get())) {
        const std::vector<std::string> below = snapshot(root, path + u"\\" + name);
        lines.insert(lines.end(), below.begin(), below.end());
    }
    return lines;
}

} // namespace

TEST(RegTool, AddQueryExportImportDelete)
{
    for (const auto &args : kAdds) {
        const RegRun run = runReg(args);
        // args[3] is the value name for most entries, which labels a failing add.
        ASSERT_EQ(run.exitCode, 0) << args[3] << ": " << run.err;
        EXPECT_EQ(run.out, "The operation completed successfully.\n");
    }
    /* Bytes the quoted form could not carry, written directly. */
    const platform::UniqueHkey key = openKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker\\Test\\Child");
    // Stored directly because reg add cannot express them: a string without a terminator, a 2-byte
    // DWORD, a string with CR LF, and an unknown type 0x20 with 100 bytes. Query /s must still
    // print them, for example Short as 0102 and Odd with its type as 0x20.
    ASSERT_EQ(setValue(key.get(), u"Raw", REG_SZ, bytesOf(u"no terminator")), ERROR_SUCCESS);
    ASSERT_EQ(setValue(key.get(), u"Short", REG_DWORD, {1, 2}), ERROR_SUCCESS);
    ASSERT_EQ(setValue(key.get(), u"Lines", REG_SZ, stringValue(u"one\r\ntwo")), ERROR_SUCCESS);
    ASSERT_EQ(setValue(key.get(), u"Odd", 0x20, Bytes(100, 0xAB)), ERROR_SUCCESS);

    RegRun run = runReg({"query", kKey});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, kQueryOutput);
    // The path and the value name both match without case. The output repeats the path as typed
    // but prints the value name as stored, "Quote".
    run = runReg({"query", "hklm\\software\\maker\\test\\child", "/v", "QUOTE"});
    EXPECT_EQ(run.out,
              "\nHKEY_LOCAL_MACHINE\\software\\maker\\test\\child\n    Quote    REG_SZ    say "
              "\"hi\" \\ back\n\n");
    std::string oddHex;
    for (int i = 0; i < 100; ++i)
        oddHex += "AB";
    const std::string recursive = runReg({"query", kKey, "/s"}).out;
    EXPECT_EQ(recursive,
              "\n" + kTestBlock
                  + "HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Test\\Child\n"
                    "    Lines    REG_SZ    one\r\ntwo\n"
                    "    Odd    0x20    "
                  + oddHex
                  + "\n"
                    "    Quote    REG_SZ    say \"hi\" \\ back\n"
                    "    Raw    REG_SZ    no terminator\n"
                    "    Short    REG_DWORD    0102\n"
                    "\n");

    const std::vector<std::string> before = snapshot(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker");
    const std::filesystem::path file = platform::world::root() / "export.reg";
    run = runReg({"export", "HKLM\\SOFTWARE\\Maker", file.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string exported = readFile(file);
    // The export must start with the UTF-16LE byte order mark followed by "Windows" in UTF-16LE: 2
    // + 7 * 2 = 16 bytes.
    const std::string header("\xFF\xFEW\0i\0n\0d\0o\0w\0s\0", 16);
    EXPECT_EQ(exported.substr(0, header.size()), header);
    // The overwrite question meets end of input, so without /y the file is kept and reg exits with
    // 1.
    EXPECT_EQ(runReg({"export", "HKLM\\SOFTWARE\\Maker", file.string()}).exitCode, 1)
        << "no overwrite unasked";
    EXPECT_EQ(runReg({"export", "HKLM\\SOFTWARE\\Maker", file.string(), "/y"}).exitCode, 0);

    {
        const scanstack::test::TempWorld fresh;
        // In an empty world the import must reproduce every type and byte, the odd values
        // included, so the snapshot and both query outputs match the originals.
        run = runReg({"import", file.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(snapshot(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker"), before);
        EXPECT_EQ(runReg({"query", kKey}).out, kQueryOutput);
        EXPECT_EQ(runReg({"query", kKey, "/s"}).out, recursive);
    }

    run = runReg({"delete", kKey, "/v", "Text", "/f"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(
        queryValue(openKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker\\Test").get(), u"Text").status,
        ERROR_FILE_NOT_FOUND);
    // Deleting a whole key without /f is refused the same way, and the key still opens afterwards.
    EXPECT_EQ(runReg({"delete", kKey}).exitCode, 1) << "no delete unasked";
    openKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker\\Test");
    run = runReg({"delete", kKey, "/f"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    openKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker\\Test", ERROR_FILE_NOT_FOUND);

    run = runReg({"query", kKey});
    EXPECT_EQ(run.exitCode, 1);
    // Once the key is gone, the query fails with this exact message on stderr.
    EXPECT_EQ(run.err,
              "ERROR: The system was unable to find the specified registry key or value.\n");
}

// The hand-written UTF-8 file uses a comment line, a key deletion with [-...], a value deletion
// with =-, a dword, and hex(3) data continued onto a second line by a trailing backslash. Gone
// goes together with its child Deep, and Old ends with bytes, keep and new.
TEST(RegTool, ImportAppliesDeletionsAndStopsAtBadLines)
{
    const platform::UniqueHkey key = createKey(HKEY_CURRENT_USER, u"Software\\Import\\Old");
    ASSERT_EQ(setValue(key.get(), u"keep", REG_DWORD, dwordValue(1)), ERROR_SUCCESS);
    ASSERT_EQ(setValue(key.get(), u"drop", REG_DWORD, dwordValue(1)), ERROR_SUCCESS);
    createKey(HKEY_CURRENT_USER, u"Software\\Import\\Gone\\Deep");

    const std::filesystem::path file = platform::world::root() / "hand.reg";
    std::ofstream(file) << "Windows Registry Editor Version 5.00\n"
                           "\n"
                           "; written by hand, in UTF-8\n"
                           "[-HKEY_CURRENT_USER\\Software\\Import\\Gone]\n"
                           "[HKEY_CURRENT_USER\\Software\\Import\\Old]\n"
                           "\"drop\"=-\n"
                           "\"new\"=dword:0000ffff\n"
                           "\"bytes\"=hex(3):01,\\\n"
                           "  02,03\n";
    RegRun run = runReg({"import", file.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    openKey(HKEY_CURRENT_USER, u"Software\\Import\\Gone", ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(valueNames(key.get()), (std::vector<std::u16string> {u"bytes", u"keep", u"new"}));
    EXPECT_EQ(queryValue(key.get(), u"new").data, dwordValue(0xFFFF));
    EXPECT_EQ(queryValue(key.get(), u"bytes").data, (Bytes {1, 2, 3}));

    std::ofstream(file) << "Windows Registry Editor Version 5.00\n"
                           "[HKCU\\Software\\Import\\Old]\n"
                           "\"first\"=dword:1\n"
                           "\"second\"=dword:nothex\n"
                           "\"third\"=dword:3\n";
    run = runReg({"import", file.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("line 4"), std::string::npos) << run.err;
    EXPECT_EQ(queryValue(key.get(), u"first").status, ERROR_SUCCESS);
    EXPECT_EQ(queryValue(key.get(), u"third").status, ERROR_FILE_NOT_FOUND);

    // A file with only a REGEDIT4 header is rejected.
    std::ofstream(file) << "REGEDIT4\n";
    EXPECT_EQ(runReg({"import", file.string()}).exitCode, 1);
}

TEST(RegTool, RejectsBadCommandLines)
{
    // Each malformed command line must exit with 1 and print an error starting with "ERROR: ". The
    // cases include no arguments, an unknown verb, a missing or unknown root, /v without a name or
    // together with /ve, bad data for the type, REG_LINK, odd-length hex, deleting a whole root,
    // and a missing import file.
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>> {
             {},
             {"frobnicate"},
             {"query"},
             {"query", "HKXX\\Software"},
             {"query", "HKLM", "/v"},
             {"query", "HKLM", "/v", "a", "/ve"},
             {"add", "HKLM\\SOFTWARE\\X", "/t", "REG_DWORD", "/d", "not a number", "/f"},
             {"add", "HKLM\\SOFTWARE\\X", "/t", "REG_LINK", "/f"},
             {"add", "HKLM\\SOFTWARE\\X", "/t", "REG_BINARY", "/d", "abc", "/f"},
             {"delete", "HKLM", "/f"},
             {"import", "/nonexistent/file.reg"},
         }) {
        std::string joined;
        for (const std::string &arg : args)
            joined += arg + " ";
        const RegRun run = runReg(args);
        EXPECT_EQ(run.exitCode, 1) << joined;
        // rfind with position 0 only matches at the start, so this checks the prefix.
        EXPECT_EQ(run.err.rfind("ERROR: ", 0), 0u) << joined << run.err;
    }
    // None of the rejected adds created SOFTWARE\X, so the bad data is found before any key is
    // made.
    openKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\X", ERROR_FILE_NOT_FOUND);
    // /? on its own prints help and exits with 0.
    EXPECT_EQ(runReg({"/?"}).exitCode, 0);
}
