/*
 * Starts the echo child on a socket in the run folder and connects to it; roundTrip then sends the
 * 96-byte buffer and reads the echo back into the same buffer.
 */
#include "bench/echo_peer.h"

#include <chrono>
#include <thread>

#include <sys/socket.h>

#include "platform/base/unix_socket.h"
#include "platform/world/world.h"

namespace scanstack::bench {

namespace {

constexpr size_t kRawBytes = 96; /* about one Control request */

} // namespace

EchoPeer::EchoPeer()
    : path_((platform::world::runDir() / "bench-echo.sock").string()),
      peer_("zbrhal_test_peer", {"socket-echo", path_}), bytes_(kRawBytes, 'x')
{
    // Retries up to 1000 times at 5 ms (about 5 s) while the child may not yet listen; if it never
    // connects, ready() stays false.
    for (int attempt = 0; attempt < 1000 && !socket_; ++attempt) {
        socket_ = platform::connectUnixSocket(path_, SOCK_STREAM);
        if (!socket_)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

EchoPeer::~EchoPeer()
{
    socket_.reset(); /* the peer ends at end of file */
    peer_.wait(std::chrono::seconds(10));
}

bool EchoPeer::roundTrip()
{
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of SIGPIPE.
    if (::send(socket_.get(), bytes_.data(), bytes_.size(), MSG_NOSIGNAL)
        != static_cast<ssize_t>(bytes_.size()))
        return false;
    size_t got = 0;
    // A stream may return the echo in pieces, so this loops until all bytes arrive; zero means the
    // peer closed.
    while (got < bytes_.size()) {
        const ssize_t n = ::recv(socket_.get(), bytes_.data() + got, bytes_.size() - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

} // namespace scanstack::bench
