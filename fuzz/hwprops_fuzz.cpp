/*
 * libFuzzer target: the settings panel's reads and writes of the model's HWProps.ini, a file
 * that the TWAIN and WIA drivers and the HAL share and that any of them may have left in any
 * shape.
 *
 * Input: byte 0 picks the file's state before (bit 0 clear: missing; bits 1-7 with the next
 * byte, the number of bytes of file content that follow), then that content; the next byte
 * picks the key written (one of the panel's own, or the HAL's) and its section (TWAIN or
 * HAL); the rest is the value, as UTF-8.
 *
 * A value with a line break must be refused and leave the file as it was. Any other value
 * must be written and read back as the profile reads give it (blanks trimmed, at most 1023
 * characters, the default for an empty one), every other key of the panel and the HAL keep
 * the value it had, and a file that was missing or empty starts with the UTF-16 byte-order
 * mark afterwards.
 */
#include <QApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/trim.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "scanpanel/base/tests/TestPanel.h"

namespace {

/* The keys the panel reads and writes, and the one the HAL reads. */
struct Key {
    const char16_t *section;
    const char16_t *name;
};
constexpr Key kKeys[] = {
    {u"TWAIN", u"DriversProfile"},
    {u"TWAIN", u"EMULATE_WIA_1_0"},
    {u"TWAIN", u"DEFAULT_WIA_UI"},
    {u"TWAIN", u"TWAIN_AutoXfer"},
    {u"TWAIN", u"TWAIN_AutoClose"},
    {u"TWAIN", u"TWAIN_ForceUILess"},
    {u"TWAIN", u"TWAIN_ProfileOverrides"},
    {u"TWAIN", u"TWAIN_EndUserCompression"},
    {u"TWAIN", u"TWAIN_RememberCompression"},
    {u"TWAIN", u"TWAIN_FailOpenNotPresent"},
    {u"TWAIN", u"TWAIN_Topmost"},
    {u"TWAIN", u"DriversSettingsLock"},
    {u"TWAIN", u"TWAIN_Seq_Unsupport"},
    {u"HAL", u"UpdateCountersInRegistry"},
};

/* What a read gives for a key with no value. */
constexpr char16_t kDefault[] = u"\x1Fnone";
constexpr size_t kLongestRead = 1023;

[[noreturn]] void fail(const char *message, const char16_t *key = u"")
{
    std::fprintf(stderr, "hwprops_fuzz: %s %s\n", message, platform::toUtf8(key).c_str());
    std::abort();
}

std::string bytesOf(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/* The panel over a model folder of the world; made on the first input and kept to the end:
 * Qt's platform objects freed during exit would show as leaks. */
struct Fixture {
    int argc = 1;
    char name[12] = "hwprops";
    char *argv[2] = {name, nullptr};
    QApplication application {argc, argv};
    TestPanel panel;
    std::filesystem::path folder;

    Fixture() : folder(std::filesystem::absolute(platform::world::root()) / "Model")
    {
        std::filesystem::create_directories(folder);
        panel.setModelFolder(platform::toUtf16(folder.string() + "/"));
    }

    std::vector<std::u16string> readAll()
    {
        std::vector<std::u16string> values;
        for (const Key &key : kKeys)
            values.push_back(panel.GetHWPropsString(key.name, kDefault, key.section));
        return values;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Fixture &fixture = *new Fixture;
    const std::filesystem::path file = fixture.folder / "HWProps.ini";
    std::filesystem::remove(file);

    size_t at = 0;
    const auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    const uint8_t state = byte();
    if (state & 1) {
        const size_t length = std::min<size_t>((size_t(state >> 1) << 8 | byte()), size - at);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char *>(data + at), std::streamsize(length));
        at += length;
    }
    const uint8_t choice = byte();
    const Key &key = kKeys[choice % std::size(kKeys)];
    const char16_t *section = (choice / std::size(kKeys)) % 2 ? u"HAL" : key.section;
    const std::u16string value
        = platform::toUtf16(std::string_view(reinterpret_cast<const char *>(data + at), size - at));
    /* The value as the profile write sees it: up to its first zero. */
    const std::u16string written(value.c_str());

    const std::string before = bytesOf(file);
    const std::vector<std::u16string> valuesBefore = fixture.readAll();
    const bool ok = fixture.panel.WriteHWPropsString(key.name, written, section);
    const std::string after = bytesOf(file);

    if (written.find_first_of(u"\r\n") != std::u16string::npos) {
        if (ok)
            fail("a value with a line break was written to", key.name);
        if (after != (before.empty() ? std::string("\xFF\xFE") : before))
            fail("a refused write changed the file, writing", key.name);
        return 0;
    }
    if (!ok)
        fail("the write failed of", key.name);
    if (before.empty() && after.rfind("\xFF\xFE", 0) != 0)
        fail("a new file lacks the byte-order mark, writing", key.name);

    std::u16string expected(platform::trimBlanks(written));
    if (expected.empty())
        expected = kDefault;
    expected.resize(std::min(expected.size(), kLongestRead));
    const std::vector<std::u16string> valuesAfter = fixture.readAll();
    for (size_t i = 0; i < std::size(kKeys); ++i) {
        const bool same = std::u16string_view(kKeys[i].section) == section
            && std::u16string_view(kKeys[i].name) == key.name;
        if (same && valuesAfter[i] != expected)
            fail("the value read back is not the one written to", key.name);
        if (!same && valuesAfter[i] != valuesBefore[i])
            fail("writing a key changed another:", kKeys[i].name);
    }
    if (section == std::u16string_view(u"HAL")
        && fixture.panel.GetHWPropsString(key.name, kDefault, u"HAL") != expected)
        fail("the value read back is not the one written to", key.name);
    return 0;
}
