/*
 * Named file mappings across processes: data shared both ways, a mapping kept alive by a
 * view alone, and holders that are killed (the helper program plays the other process).
 */
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/memory/memoryapi.h"
#include "platform/memory/tests/test_pattern.h"
#include "platform/world/world.h"

#include "tests/support/child_process.h"

using platform::UniqueKernelHandle;
using scanstack::test::ChildProcess;

namespace {

// Each wait on the helper is bounded, so a stuck helper fails the test instead of hanging it.
constexpr std::chrono::milliseconds kHangBound {10000};
// 3 * 65536 + 17 = 196625 bytes, so the mapping ends in a partial page.
constexpr DWORD kSize = 3 * 0x10000 + 17;

/* Starts a helper that creates the mapping, fills it with the pattern and keeps it (or
 * only a view of it) until killed. */
std::unique_ptr<ChildProcess> startHolder(const char *mode, const std::string &name)
{
    // This is a manual-reset event that starts unset. It is created under its name before the
    // helper starts, so the helper's open of "holder ready" finds it.
    UniqueKernelHandle ready(CreateEventW(nullptr, TRUE, FALSE, u"holder ready"));
    auto child = std::make_unique<ChildProcess>(
        "platform_memory_helper",
        std::vector<std::string> {mode, name, std::to_string(kSize), "holder ready"});
    // SYNCHRONIZE is enough to wait on the process, which becomes signalled when the helper ends.
    UniqueKernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(child->pid())));
    const HANDLE handles[] = {ready.get(), process.get()};
    // The wait is for either object. WAIT_OBJECT_0 means the event at index 0 fired. A helper that
    // exits first gives WAIT_OBJECT_0 + 1 and fails at once instead of waiting out kHangBound.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, kHangBound.count()), WAIT_OBJECT_0)
        << "the holder did not come up";
    return child;
}

bool storesLeft()
{
    const std::filesystem::path stores = platform::world::runDir() / "mappings";
    // A stores folder that does not exist counts as holding nothing.
    return std::filesystem::exists(stores) && !std::filesystem::is_empty(stores);
}

} // namespace

TEST(SharedMapping, TwoProcessesShareData)
{
    UniqueKernelHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                  kSize, u"Global\\VB_shared"));
    ASSERT_TRUE(mapping);
    auto *view
        = static_cast<unsigned char *>(MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    scanstack::test::fillPattern(view, kSize);

    ChildProcess child("platform_memory_helper",
                       {"check-and-mark", "Global\\VB_shared", std::to_string(kSize)});
    // Exit status 0 is the helper's success. Any other value is the low byte of its error, or 99
    // or 100.
    ASSERT_EQ(child.wait(kHangBound), 0);
    EXPECT_EQ(view[0], scanstack::test::kMark);
    EXPECT_EQ(view[kSize - 1], scanstack::test::kMark);
    // The helper marked the first and last byte. The bytes between keep the pattern, which runs
    // from offset 1.
    EXPECT_TRUE(scanstack::test::hasPattern(view + 1, kSize - 2, 1));
    EXPECT_TRUE(UnmapViewOfFile(view));

    /* The other way round: the helper creates, this process opens and writes. */
    mapping.reset();
    // In hold mode the helper creates "Local\\VB_held" itself, and the open below uses the bare
    // name.
    const std::unique_ptr<ChildProcess> holder = startHolder("hold", "Local\\VB_held");
    UniqueKernelHandle opened(OpenFileMappingW(FILE_MAP_WRITE, FALSE, u"VB_held"));
    ASSERT_TRUE(opened);
    // The view starts at offset 65536 with length 0, so it covers 196625 - 65536 = 131089 bytes to
    // the end.
    view = static_cast<unsigned char *>(MapViewOfFile(opened.get(), FILE_MAP_WRITE, 0, 0x10000, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(scanstack::test::hasPattern(view, kSize - 0x10000, 0x10000));
    uid_t owner = 0;
    // The mapping was created by the helper, yet its owner is this process's effective uid, so
    // both run as the same user.
    ASSERT_TRUE(GetFileMappingOwnerUid(opened.get(), &owner));
    EXPECT_EQ(owner, geteuid());
    ULONGLONG size = 0;
    ASSERT_TRUE(GetFileMappingSize(opened.get(), &size));
    EXPECT_EQ(size, kSize);
    EXPECT_TRUE(UnmapViewOfFile(view));
}

TEST(SharedMapping, AViewAloneKeepsTheMappingOfAnotherProcess)
{
    // In hold-view mode the helper closes its handle after filling the mapping, so only its view
    // keeps the mapping alive.
    const std::unique_ptr<ChildProcess> holder = startHolder("hold-view", "Global\\VB_view");
    UniqueKernelHandle opened(OpenFileMappingW(FILE_MAP_READ, FALSE, u"Global\\VB_view"));
    ASSERT_TRUE(opened) << GetLastError();
    auto *view = static_cast<unsigned char *>(MapViewOfFile(opened.get(), FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(scanstack::test::hasPattern(view, kSize));

    /* Killed, the holder lets go of its view; ours keeps the mapping and its data. */
    holder->kill(SIGKILL);
    // A value means the helper has ended, so its view is gone before our handle is closed.
    ASSERT_TRUE(holder->wait(kHangBound).has_value());
    // From here on, only our view holds the mapping.
    opened.reset();
    UniqueKernelHandle again(OpenFileMappingW(FILE_MAP_READ, FALSE, u"Global\\VB_view"));
    EXPECT_TRUE(again);
    EXPECT_TRUE(scanstack::test::hasPattern(view, kSize));
    again.reset();
    EXPECT_TRUE(UnmapViewOfFile(view));
    // Once our view is unmapped, no handle or view remains, so the name is gone and its store is
    // removed.
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"Global\\VB_view"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(storesLeft());
}

TEST(SharedMapping, AKilledHolderReleasesItsMapping)
{
    for (const char *mode : {"hold", "hold-view"}) {
        // Each holder mode is tried both with the killed helper reaped and with it left as a
        // zombie.
        for (const bool reap : {true, false}) {
            SCOPED_TRACE(std::string(mode) + (reap ? ", reaped" : ", zombie"));
            const std::unique_ptr<ChildProcess> holder = startHolder(mode, "Global\\VB_killed");
            UniqueKernelHandle opened(OpenFileMappingW(FILE_MAP_READ, FALSE, u"Global\\VB_killed"));
            ASSERT_TRUE(opened);
            // Our handle is closed before the kill, so only the holder keeps the mapping.
            opened.reset();
            holder->kill(SIGKILL);
            if (reap) {
                ASSERT_TRUE(holder->wait(kHangBound).has_value());
            } else {
                // WNOWAIT waits for the exit but leaves the helper unreaped. The release must not
                // depend on the zombie being collected.
                siginfo_t info {};
                ASSERT_EQ(waitid(P_PID, static_cast<id_t>(holder->pid()), &info, WEXITED | WNOWAIT),
                          0);
            }
            EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"Global\\VB_killed"), nullptr);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
            EXPECT_FALSE(storesLeft());

            /* The name is free: a new mapping of it starts from zeros. */
            UniqueKernelHandle fresh(CreateFileMappingW(
                INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x10000, u"Global\\VB_killed"));
            ASSERT_TRUE(fresh);
            // A last error of 0 shows this is a new mapping and not the one the holder had.
            EXPECT_EQ(GetLastError(), 0u);
            auto *view = static_cast<const unsigned char *>(
                MapViewOfFile(fresh.get(), FILE_MAP_READ, 0, 0, 0));
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(view[0], 0);
            // 0xFFFF is the last of the 65536 bytes, so both ends of the new mapping read zero.
            EXPECT_EQ(view[0xFFFF], 0);
            EXPECT_TRUE(UnmapViewOfFile(view));
        }
    }
}
