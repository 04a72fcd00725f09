#include "bench/plain_copy.h"

#include <algorithm>
#include <thread>
#include <unistd.h>

#include <sys/socket.h>

namespace scanstack::bench {

namespace {

constexpr size_t kTransfer = 512u << 10; /* the driver's largest colour transfer */
constexpr int kSocketBuffer = 4 << 20;

} // namespace

PlainCopy::PlainCopy() : source_(kTransfer, 0x5A), block_(kTransfer)
{
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_) != 0)
        return;
    for (int end : ends_) {
        setsockopt(end, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
        setsockopt(end, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
    }
}

PlainCopy::~PlainCopy()
{
    for (int end : ends_)
        if (end >= 0)
            close(end);
}

bool PlainCopy::copy(uint64_t total)
{
    if (ends_[0] < 0)
        return false;
    std::thread writer([&] {
        uint64_t left = total;
        while (left > 0) {
            const ssize_t n = ::write(ends_[0], source_.data(),
                                      static_cast<size_t>(std::min<uint64_t>(left, kTransfer)));
            if (n <= 0)
                return;
            left -= static_cast<uint64_t>(n);
        }
    });
    uint64_t got = 0;
    while (got < total) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(total - got, kTransfer));
        const ssize_t n = ::read(ends_[1], block_.data(), want);
        if (n <= 0)
            break;
        got += static_cast<uint64_t>(n);
    }
    writer.join();
    return got == total;
}

} // namespace scanstack::bench
