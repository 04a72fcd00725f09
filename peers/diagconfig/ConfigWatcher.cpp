/*
 * The configuration file's watcher thread.
 */
#include "peers/diagconfig/ConfigWatcher.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <system_error>
#include <unistd.h>

#include <sys/eventfd.h>
#include <sys/inotify.h>

#include "platform/base/log.h"
#include "platform/base/owner_only.h"

PLATFORM_LOG_CATEGORY(Watcher, "Peer.DiagConfig.Watcher")

namespace {

constexpr int kQuietMs = 50;
constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;

} // namespace

ConfigWatcher::ConfigWatcher(const std::filesystem::path &file, std::function<void()> onChange)
    : name_(file.filename().string()), onChange_(std::move(onChange)),
      inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), stop_(eventfd(0, EFD_CLOEXEC))
{
    platform::makeOwnerOnlyFolders(file.parent_path());
    if (!inotify_ || !stop_
        || inotify_add_watch(inotify_.get(), file.parent_path().c_str(), kEvents) < 0) {
        PLOG(Watcher, Warn) << "cannot watch " << file.parent_path().string() << ": "
                            << std::strerror(errno) << "; configuration changes are not seen";
        return;
    }
    thread_ = std::thread([this] { run(); });
}

ConfigWatcher::~ConfigWatcher()
{
    if (!thread_.joinable())
        return;
    const uint64_t one = 1;
    if (write(stop_.get(), &one, sizeof one) != sizeof one) {
        PLOG(Watcher, Error) << "cannot signal the watcher: " << std::strerror(errno);
    }
    thread_.join();
}

void ConfigWatcher::run()
{
    alignas(inotify_event) char buffer[4096];
    bool pending = false;
    for (;;) {
        pollfd fds[2] = {{stop_.get(), POLLIN, 0}, {inotify_.get(), POLLIN, 0}};
        const int ready = poll(fds, 2, pending ? kQuietMs : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            PLOG(Watcher, Error) << "poll: " << std::strerror(errno);
            return;
        }
        if (fds[0].revents)
            return;
        if (ready == 0) {
            pending = false;
            onChange_();
            continue;
        }
        const ssize_t got = read(inotify_.get(), buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if ((event->mask & IN_Q_OVERFLOW) || (event->len > 0 && name_ == event->name))
                pending = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}
