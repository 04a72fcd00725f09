/*
 * run/ is reached only under a world vouched for: a process whose world fails its check, or
 * whose world was replaced after it was vouched for, neither reads nor writes the run/ it
 * finds there, where another user could have planted named objects, device entries,
 * mappings and sockets. inotify on the planted folders sees every open, read and change.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include <sys/inotify.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/base/unique_handle.h"
#include "platform/device/device_list.h"
#include "platform/kernel/synchapi.h"
#include "platform/memory/memoryapi.h"
#include "platform/session/wtsapi32.h"
#include "platform/world/world.h"

#include "tests/support/scoped_variable.h"

namespace {

namespace fs = std::filesystem;

using platform::test::ScopedVariable;

const char *const kPlantedFolders[] = {"", "devices", "mappings", "com", "sessions", "services"};

/* A world of mode 0755 holding a run/ as the platform lays it out, and a watch on each of
 * its folders. */
class PlantedWorld
{
public:
    explicit PlantedWorld(const fs::path &world) : watch_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const char *folder : kPlantedFolders)
            fs::create_directories(world / "run" / folder);
        for (const char *file : {"kernel.shm", "kernel.lock", "kernel.users", "devices/SIM&1.dev",
                                 "mappings/1", "sessions/active"})
            std::ofstream(world / "run" / file) << "planted";
        EXPECT_EQ(chmod(world.c_str(), 0755), 0);
        for (const char *folder : kPlantedFolders)
            EXPECT_GE(
                inotify_add_watch(watch_.get(), (world / "run" / folder).c_str(), IN_ALL_EVENTS), 0)
                << folder;
    }

    /* What was done in the watched folders since the watch began. */
    std::string seen() const
    {
        std::string events;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(watch_.get(), buffer, sizeof buffer)) > 0;) {
            for (char *at = buffer; at < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                char mask[16];
                std::snprintf(mask, sizeof mask, "%#x", event->mask);
                events += std::string(" ") + mask + (event->len ? " " : "")
                    + (event->len ? event->name : "");
                at += sizeof(inotify_event) + event->len;
            }
        }
        return events;
    }

private:
    platform::UniqueFd watch_;
};

const struct {
    const char *name;
    std::function<void()> use;
} kWays[] = {
    {"runDir", [] { platform::world::runDir(); }},
    {"a named event", [] { CreateEventW(nullptr, TRUE, FALSE, u"planted"); }},
    {"a named mapping",
     [] {
         CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"planted");
     }},
    {"the present devices", [] { platform::device::presentDevices(); }},
    {"the console session", [] { WTSGetActiveConsoleSessionId(); }},
};

TEST(RunFolder, NeverTouchedUnderAWorldThatFailsItsCheck)
{
    const fs::path world = platform::world::root() / "refused";
    ScopedVariable root("SCANSTACK_ROOT", world.c_str());
    const PlantedWorld planted(world);
    for (const auto &way : kWays) {
        SCOPED_TRACE(way.name);
        EXPECT_EXIT(way.use(), testing::ExitedWithCode(platform::world::kRefusedWorldStatus),
                    "refusing the world .*refused: its group or other users may reach it");
        EXPECT_EQ(planted.seen(), "");
    }
}

TEST(RunFolder, NeverTouchedUnderAWorldReplacedAfterItWasVouchedFor)
{
    const fs::path world = platform::world::root() / "vouched";
    const fs::path replacement = platform::world::root() / "replacement";
    ScopedVariable root("SCANSTACK_ROOT", world.c_str());
    for (const auto &way : kWays) {
        SCOPED_TRACE(way.name);
        fs::create_directory(world);
        EXPECT_EQ(chmod(world.c_str(), 0700), 0);
        const PlantedWorld planted(replacement);
        EXPECT_EXIT(
            {
                platform::world::runDir();
                fs::rename(world, world.string() + ".old");
                fs::rename(replacement, world);
                way.use();
                std::fprintf(stderr, "the replaced world was used\n");
                std::_Exit(1);
            },
            testing::ExitedWithCode(platform::world::kRefusedWorldStatus),
            "refusing the world .*vouched: its group or other users may reach it");
        EXPECT_EQ(planted.seen(), "");
        fs::remove_all(world);
        fs::remove_all(world.string() + ".old");
    }
}

} // namespace
