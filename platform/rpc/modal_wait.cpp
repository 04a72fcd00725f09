/*
 * The modal wait over the kernel's poll of a descriptor and the thread's queue word.
 */
#include "platform/rpc/modal_wait.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <poll.h>
#include <vector>

#include "platform/com/apartment.h"
#include "platform/kernel/message_queue.h"
#include "platform/kernel/posted_call.h"
#include "platform/kernel/thread_state.h"

namespace platform::rpc {

namespace {

/* How long a call waits between two runs of its thread's pump. */
constexpr auto kPumpSlice = std::chrono::milliseconds(15);

/* The connection as the kernel's poll sees it: the reader reads it, not the poll. */
class ReplySocket final : public platform::kernel::IoDriver
{
public:
    explicit ReplySocket(int fd) : fd_(fd) { }

    int pollFd() const override { return fd_; }
    short pollEvents() const override { return POLLIN; }
    void service() override { }

private:
    const int fd_;
};

std::vector<std::shared_ptr<platform::kernel::IoDriver>> replySocket(int fd)
{
    return {std::make_shared<ReplySocket>(fd)};
}

/* Whether a receive would not block: bytes, the end or an error are there. */
bool readable(int fd)
{
    pollfd ready {fd, POLLIN, 0};
    int count = 0;
    do
        count = ::poll(&ready, 1, 0);
    while (count < 0 && errno == EINTR);
    return count != 0;
}

} // namespace

ModalWait::ModalWait(int fd)
    : fd_(fd), pump_(platform::com::currentCallPump()),
      queueWord_(&platform::kernel::currentThreadState().queue().word()),
      poll_(replySocket(fd), std::span(&queueWord_, 1))
{
}

void ModalWait::untilReadable()
{
    for (;;) {
        platform::kernel::runQueuedCalls();
        if (readable(fd_))
            return;
        if (pump_) {
            poll_.sleep(kPumpSlice);
            if (readable(fd_))
                return;
            pump_();
        } else {
            poll_.sleep(std::nullopt);
        }
    }
}

} // namespace platform::rpc
