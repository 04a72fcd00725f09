/*
 * Many writers at once: eight processes on a world without a database yet, eight threads of
 * one process, and a writer that holds the database longer than SQLite's busy wait. No write
 * may be lost and no call may fail.
 */
#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/registry/tests/registry_test_util.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "tests/support/child_process.h"

using namespace registry_test;

namespace {

// Drives the registry from many writers at once and then counts what was stored, so a lost write
// shows up as a short count. The first test uses child processes run as registry_writer, each
// given its index and a round count. The second uses threads of this process, each writing its own
// keys plus values on one shared key. The third uses a second SQLite connection that holds a write
// transaction on registry.db. kWriters sets both the number of processes and the number of
// threads.
constexpr int kWriters = 8;

// Converts n to UTF-16 decimal text, for example 149 gives u"149", which is used to build key and
// value names.
std::u16string number(int n)
{
    return platform::toUtf16(std::to_string(n));
}

/* Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a chain of operator+
 * that starts with a literal. */
std::u16string joined(std::initializer_list<std::u16string_view> parts)
{
    // Concatenates the parts in order, for example {u"w", u"3", u"_", u"149"} gives u"w3_149"; an
    // empty list gives an empty string.
    std::u16string text;
    for (std::u16string_view part : parts)
        text += part;
    return text;
}

} // namespace

// Each child writes kRounds rounds, so Shared must end with one value per writer per round plus
// one more name. That extra name is Last, which every writer may overwrite: 8 * 150 + 1 = 1201.
TEST(RegistryConcurrency, EightProcessesLoseNoWrite)
{
    constexpr int kRounds = 150;
    // All children are started before any is waited on, so their writes overlap instead of running
    // one after another.
    std::vector<std::unique_ptr<scanstack::test::ChildProcess>> writers;
    for (int i = 0; i < kWriters; ++i)
        writers.push_back(std::make_unique<scanstack::test::ChildProcess>(
            "registry_writer",
            std::vector<std::string> {std::to_string(i), std::to_string(kRounds)}));
    // Each child gets up to two minutes. A nonzero exit or a timeout fails with that writer's
    // index.
    for (int i = 0; i < kWriters; ++i)
        EXPECT_EQ(writers[i]->wait(std::chrono::minutes(2)), 0) << "writer " << i;

    const platform::UniqueHkey shared = openKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Stress\\Shared");
    EXPECT_EQ(valueNames(shared.get()).size(), static_cast<size_t>(kWriters * kRounds + 1));
    const Stored last = queryValue(shared.get(), u"Last");
    // Last must hold exactly a DWORD, and its first byte must be the index of one of the writers
    // (0 to 7), whichever wrote last.
    ASSERT_EQ(last.data.size(), 4u);
    EXPECT_LT(last.data[0], kWriters);
    for (int i = 0; i < kWriters; ++i) {
        SCOPED_TRACE(i);
        // The final round's value of each writer, for example w0_149, must hold 149, showing that
        // every writer's last write on the shared key survived.
        EXPECT_EQ(
            queryValue(shared.get(), joined({u"w", number(i), u"_", number(kRounds - 1)}).c_str())
                .data,
            dwordValue(kRounds - 1));
        const platform::UniqueHkey own
            = openKey(HKEY_LOCAL_MACHINE, joined({u"SOFTWARE\\Stress\\Writer", number(i)}).c_str());
        const std::vector<std::u16string> items = subkeyNames(own.get());
        // Each writer's own key must have exactly 150 subkeys, and each subkey must carry a Round
        // value.
        ASSERT_EQ(items.size(), static_cast<size_t>(kRounds));
        for (const std::u16string &item : items)
            EXPECT_EQ(queryValue(openKey(own.get(), item.c_str()).get(), u"Round").status,
                      ERROR_SUCCESS);
    }
}

// Eight threads each run 100 rounds. Every round creates a key of its own, sets and re-reads a
// uniquely named value on the shared key, and overwrites the common value "same". The expected
// count is 8 * 100 unique names plus "same" = 801 values, and T0 to T7 are the 8 subkeys.
TEST(RegistryConcurrency, ThreadsShareOneProcess)
{
    constexpr int kRounds = 100;
    const platform::UniqueHkey shared = createKey(HKEY_CURRENT_USER, u"Software\\Threads");
    // Atomic because all eight threads may increment it at the same moment.
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kWriters; ++t) {
        // t is captured by value so each thread keeps its own index while the loop moves on. The
        // rest is captured by reference, which stays valid because every thread is joined before
        // the test returns.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                HKEY own = nullptr;
                const std::u16string path
                    = joined({u"Software\\Threads\\T", number(t), u"\\R", number(round)});
                const DWORD value = static_cast<DWORD>(round);
                // The DWORD is passed as its 4 raw bytes, the size given in each set call below.
                const BYTE *bytes = reinterpret_cast<const BYTE *>(&value);
                const std::u16string name = joined({u"t", number(t), u"_", number(round)});
                // The || chain stops at the first failing call, so a round adds at most one
                // failure. The query straight after the set checks that a thread sees its own
                // write at once.
                if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, &own, nullptr)
                        != ERROR_SUCCESS
                    || RegSetValueExW(own, u"v", 0, REG_DWORD, bytes, 4) != ERROR_SUCCESS
                    || RegCloseKey(own) != ERROR_SUCCESS
                    || RegSetValueExW(shared.get(), name.c_str(), 0, REG_DWORD, bytes, 4)
                        != ERROR_SUCCESS
                    || RegQueryValueExW(shared.get(), name.c_str(), nullptr, nullptr, nullptr,
                                        nullptr)
                        != ERROR_SUCCESS
                    || RegSetValueExW(shared.get(), u"same", 0, REG_DWORD, bytes, 4)
                        != ERROR_SUCCESS)
                    ++failures;
            }
        });
    }
    // Joined before counting, so every write has finished before the totals are read.
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    std::vector<std::u16string> names = valueNames(shared.get());
    EXPECT_EQ(names.size(), static_cast<size_t>(kWriters * kRounds + 1));
    EXPECT_EQ(subkeyNames(shared.get()).size(), static_cast<size_t>(kWriters));
}

// A separate connection takes the database's write lock with BEGIN IMMEDIATE. A read through the
// registry must still succeed while the lock is held, and a write must wait until the holder
// commits after 6.5 s.
TEST(RegistryConcurrency, WritesWaitOutALongWriterAndReadsDoNot)
{
    const platform::UniqueHkey key = createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Held");
    ASSERT_EQ(setValue(key.get(), u"before", REG_DWORD, dwordValue(1)), ERROR_SUCCESS);

    sqlite3 *other = nullptr;
    // Opens the world's registry.db directly, outside the Reg* calls, to act as the competing
    // writer.
    ASSERT_EQ(sqlite3_open((platform::world::root() / "registry.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    /* Longer than the 5 s SQLite waits by itself, so the call has to start again. */
    std::thread holder([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(6500));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    // Runs while the lock is held, so it would fail or stall here if reads waited for writers.
    EXPECT_EQ(queryValue(key.get(), u"before").data, dwordValue(1))
        << "a reader does not wait for the writer";
    EXPECT_EQ(setValue(key.get(), u"after", REG_DWORD, dwordValue(2)), ERROR_SUCCESS);
    holder.join();
    sqlite3_close(other);
    // After the holder commits and is joined, the write that waited must have stored 2.
    EXPECT_EQ(queryValue(key.get(), u"after").data, dwordValue(2));
}
