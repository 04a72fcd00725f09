/*
 * The driver library's utilities.
 */
#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/world/world.h"

#include "scanlld/lld/LLDUtilities.h"
#include "scanlld/lld/tests/LLDTestSupport.h"
#include "tests/support/temp_world.h"

namespace {

using namespace lldtest;

// Widens each char to one char16_t unit as it stands, with no UTF-8 decoding, so a byte above 0x7F
// becomes a single unit of the same value.
std::u16string toU16(const std::string &text)
{
    return std::u16string(text.begin(), text.end());
}

// Each case pairs an input with the expected text: the test program itself, looked up by full path
// and by bare name, gives its version, and every input with no readable version gives the "X, X,
// X, X" text (a missing module, a plain text file, a directory and the empty name).
TEST(GetModuleFileVersion, ReadsTheFileVersionOrAnswersTheUnknownText)
{
    const std::string program = (scanstack::test::binDir() / "scanlld_lld_test").string();
    const std::string textFile = (platform::world::root() / "plain.txt").string();
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the lookups below read it.
    std::ofstream(textFile) << "no version here";
    struct Case {
        std::u16string file;
        const WCHAR *version;
    };
    const Case cases[] = {
        {toU16(program), u"1, 0, 0, 0"},
        {u"scanlld_lld_test", u"1, 0, 0, 0"}, /* a plain name is found beside the program */
        {u"no_such_module.dll", u"X, X, X, X"},
        {toU16(textFile), u"X, X, X, X"},
        {toU16(scanstack::test::binDir().string()), u"X, X, X, X"},
        {u"", u"X, X, X, X"},
    };
    for (const Case &c : cases) {
        // Labels a failing comparison with the input path, narrowed for printing.
        SCOPED_TRACE(narrow(c.file));
        EXPECT_EQ(GetModuleFileVersion(c.file), c.version);
    }
}

TEST(ToNarrow, ConvertsToTheAnsiCodePage)
{
    struct Case {
        std::u16string wide;
        std::string narrow;
    };
    const Case cases[] = {
        {u"", ""},
        {u"Damsur Orbit", "Damsur Orbit"},
        {u"Caf\u00E9 \u00B5", "Caf\xE9 \xB5"},
        {u"\u20AC", "\x80"},
        {u"\u4E2D", "?"},
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(narrow(c.wide));
        EXPECT_EQ(ToNarrow(c.wide), c.narrow);
    }
}

// A recursive mutex would still let this thread lock it again, so the release is proven by a
// second thread that must be able to take the lock.
TEST(LeaveScopedLock, LeavesTheHeldLockOnce)
{
    std::recursive_mutex lock;
    std::unique_lock guard(lock);
    LeaveScopedLock(guard);
    EXPECT_FALSE(guard.owns_lock());
    std::atomic<bool> taken = false;
    std::thread other([&] {
        std::lock_guard otherGuard(lock);
        taken = true;
    });
    // Joining before the check ensures the other thread has finished writing taken.
    other.join();
    EXPECT_TRUE(taken);
    /* A guard that holds nothing is left alone, at once and at its end. */
    LeaveScopedLock(guard);
    // A deferred guard never owned the mutex, so leaving it must change nothing.
    std::unique_lock deferred(lock, std::defer_lock);
    LeaveScopedLock(deferred);
    EXPECT_FALSE(deferred.owns_lock());
}

// The cases show that any set bit counts, 0x80000000 included, that a text value with the right
// name is ignored, and that the value name matches regardless of case.
TEST(IsPowerOffDisabled, NeedsANonZeroDword)
{
    struct Case {
        const char *name;
        std::function<void(HKEY)> value;
        bool disabled;
    };
    const Case cases[] = {
        {"no value", [](HKEY) {}, false},
        {"0", [](HKEY k) { setDword(k, u"DisablePowerOff", 0); }, false},
        {"1", [](HKEY k) { setDword(k, u"DisablePowerOff", 1); }, true},
        {"0x80000000", [](HKEY k) { setDword(k, u"DisablePowerOff", 0x80000000); }, true},
        {"text", [](HKEY k) { setString(k, u"DisablePowerOff", u"1"); }, false},
        {"other case of the name", [](HKEY k) { setDword(k, u"disablepoweroff", 1); }, true},
    };
    // Checked before any case creates the key, so an absent key must read as not disabled.
    EXPECT_FALSE(IsPowerOffDisabled()) << "no key";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Deleting the whole tree makes each case start from an absent key, so no value from an
        // earlier case is left behind.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\Pelmora");
        {
            // The key handle closes when the inner block ends, before IsPowerOffDisabled reads the
            // registry.
            platform::UniqueHkey key = createKey(u"Software\\Pelmora");
            c.value(key.get());
        }
        EXPECT_EQ(IsPowerOffDisabled(), c.disabled);
    }
}

} // namespace
