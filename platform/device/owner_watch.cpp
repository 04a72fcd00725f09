/*
 * The watch on the owners of present devices: pidfds of the owners and an inotify watch on
 * the list's folder, polled by one thread.
 */
#include "platform/device/owner_watch.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <sys/inotify.h>
#include <sys/stat.h>

#include "platform/base/log.h"
#include "platform/base/owner_only.h"
#include "platform/base/unique_handle.h"
#include "platform/device/device_list.h"
#include "platform/kernel/process_object.h"
#include "platform/kernel/shared_segment.h"
#include "platform/world/world.h"

PLATFORM_LOG_CATEGORY(OwnerWatch, "Platform.OwnerWatch")

namespace platform::device {

namespace {

/* A pidfd per living owner of a present device. Taking the snapshot removes the entries of
 * owners that have ended and sends their removal; an owner that ends between the snapshot
 * and its pidfd is found so, and the snapshot is taken again at once, which removes its
 * entries. */
std::vector<UniqueFd> watchOwners()
{
    for (;;) {
        std::vector<UniqueFd> owners;
        bool ended = false;
        for (const DeviceEntry &entry : presentDevices()) {
            UniqueFd owner(kernel::openPidfd(entry.ownerPid));
            /* Alive once its pidfd is open: its end from then on wakes the watch. */
            if (kernel::processAlive(entry.ownerPid, entry.ownerStart)) {
                if (owner)
                    owners.push_back(std::move(owner));
            } else {
                ended = true;
            }
        }
        if (!ended)
            return owners;
    }
}

/* Waits until an owner ends or a device is plugged; false when waiting failed or the folder
 * went (the world is being removed: a snapshot would make it again). */
bool waitForChange(int changes, const std::vector<UniqueFd> &owners)
{
    std::vector<pollfd> fds {{changes, POLLIN, 0}};
    for (const UniqueFd &owner : owners)
        fds.push_back({owner.get(), POLLIN, 0});
    while (poll(fds.data(), fds.size(), -1) < 0) {
        if (errno != EINTR) {
            PLOG(OwnerWatch, Error) << "poll: " << std::strerror(errno);
            return false;
        }
    }
    if (fds[0].revents) {
        alignas(inotify_event) char events[4096];
        const ssize_t size = read(changes, events, sizeof events);
        if (size < 0)
            return errno == EAGAIN;
        for (ssize_t at = 0; at < size;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF))
                return false;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return true;
}

void watch()
{
    const std::string folder = (world::runDir() / "devices").string();
    if (!makeOwnerOnlyFolder(folder)) {
        PLOG(OwnerWatch, Error) << "cannot create " << folder;
    }
    const UniqueFd changes(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!changes
        || inotify_add_watch(changes.get(), folder.c_str(), IN_MOVED_TO | IN_DELETE_SELF) < 0) {
        PLOG(OwnerWatch, Error) << "cannot watch " << folder << ": " << std::strerror(errno);
        return;
    }
    while (waitForChange(changes.get(), watchOwners())) { }
}

} // namespace

void watchDeviceOwners()
{
    static std::once_flag started;
    std::call_once(started, [] { std::thread(watch).detach(); });
}

} // namespace platform::device
