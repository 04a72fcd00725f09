/*
 * Endpoints and frame transfer over Unix stream sockets.
 */
#include "platform/rpc/socket_io.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/stat.h>

#include "platform/base/owner_only.h"
#include "platform/base/unix_socket.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

namespace platform::rpc {

namespace {

// Caps each recv into a payload, so a payload grows at most 64 KiB ahead of the bytes that have
// arrived; a 200000-byte remainder is asked for as 65536, 65536, 65536 and 3392 when every recv
// fills its chunk.
constexpr size_t kReadChunk = 64 * 1024;
/* Room for a small frame, or the start of a large one. */
constexpr size_t kBufferChunk = 4096;

/* The length of a header that is well formed but for a length over kMaxPayload; header
 * gets its other fields. */
std::optional<uint32_t> oversizedFrameLength(std::span<const uint8_t, kFrameHeaderSize> head,
                                             FrameHeader &header)
{
    // The header is decoded again with its four length bytes zeroed, so the decode judges only the
    // other fields; when it still fails the frame is Malformed, not Oversized.
    std::array<uint8_t, kFrameHeaderSize> withoutLength;
    std::copy(head.begin(), head.end(), withoutLength.begin());
    std::fill_n(withoutLength.begin(), 4, 0);
    if (!decodeFrameHeader(withoutLength, header))
        return std::nullopt;
    // The real length, little-endian from bytes 0 to 3: bytes 00 00 10 00 give 0x00100000,
    // 1048576.
    return static_cast<uint32_t>(head[0]) | static_cast<uint32_t>(head[1]) << 8
        | static_cast<uint32_t>(head[2]) << 16 | static_cast<uint32_t>(head[3]) << 24;
}

} // namespace

std::filesystem::path endpointFolder()
{
    // An empty path stands for failure, and endpointPath and connectEndpoint pass it on.
    const std::filesystem::path folder = platform::world::runDir() / "com";
    if (!makeOwnerOnlyFolder(folder))
        return {};
    return folder;
}

std::filesystem::path endpointPath(REFCLSID clsid)
{
    // 39 WCHARs fit the 38 characters of a braced GUID and its terminator.
    WCHAR text[39];
    StringFromGUID2(clsid, text, 39);
    const std::filesystem::path folder = endpointFolder();
    if (folder.empty())
        return {};
    return folder / (platform::toUtf8(text) + ".sock");
}

UniqueFd connectEndpoint(REFCLSID clsid)
{
    const std::filesystem::path path = endpointPath(clsid);
    if (path.empty())
        return UniqueFd();
    // With no folder, nothing is attempted and the fd is invalid.
    return connectUnixSocket(path, SOCK_STREAM);
}

bool sendAll(int fd, const std::vector<uint8_t> &bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a broken peer into an error instead of SIGPIPE; EINTR retries, and 0
        // or any other error reports a broken connection.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::optional<size_t> sendWithoutWaiting(int fd, std::span<const uint8_t> bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n
            = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        // A full socket ends the loop with the count so far, possibly 0, which callers tell apart
        // from nullopt (broken).
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0)
            return std::nullopt;
        sent += static_cast<size_t>(n);
    }
    return sent;
}

bool sendWithin(int fd, std::span<const uint8_t> bytes, std::chrono::milliseconds stallLimit)
{
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + stallLimit;
    while (!bytes.empty()) {
        const std::optional<size_t> sent = sendWithoutWaiting(fd, bytes);
        if (!sent)
            return false;
        if (*sent > 0) {
            bytes = bytes.subspan(*sent);
            // The deadline restarts after any progress, so stallLimit bounds time without
            // progress, not the whole send: with 10 s, a peer that reads a byte every 5 s is never
            // dropped.
            deadline = Clock::now() + stallLimit;
            continue;
        }
        // Rounded up, so 0.4 ms left waits 1 ms instead of polling with 0 and spinning.
        const auto left
            = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd writable {fd, POLLOUT, 0};
        // The poll's result matters only as an error; after a time-out the next send writes 0 and
        // the deadline check above returns false.
        if (::poll(&writable, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            return false;
    }
    return true;
}

ssize_t FrameReader::receive(uint8_t *data, size_t size)
{
    // Each recv waits at most the frame's time left; a time-out sets late_, which nothing here
    // clears, so next() reports Late from then on.
    if (deadline_) {
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                                  *deadline_ - std::chrono::steady_clock::now())
                                  .count();
            pollfd readable {fd_, POLLIN, 0};
            // No time left counts as a time-out without polling.
            const int ready = left > 0 ? ::poll(&readable, 1, static_cast<int>(left)) : 0;
            if (ready > 0)
                break;
            if (ready == 0) {
                late_ = true;
                return -1;
            }
            if (errno != EINTR)
                return -1;
        }
    } else if (wait_) {
        // Without a deadline the wait runs first; with neither, recv blocks.
        wait_->untilReadable();
    }
    ssize_t got = 0;
    do
        got = ::recv(fd_, data, size, 0);
    while (got < 0 && errno == EINTR);
    return got;
}

bool FrameReader::readExactly(size_t count, std::vector<uint8_t> &out)
{
    while (count > 0) {
        // out grows by one chunk before each receive and is cut back to what arrived, so it never
        // holds unfilled bytes; on failure the bytes received stay appended.
        const size_t chunk = std::min(count, kReadChunk);
        const size_t at = out.size();
        out.resize(at + chunk);
        const ssize_t got = receive(out.data() + at, chunk);
        out.resize(at + static_cast<size_t>(std::max<ssize_t>(got, 0)));
        if (got <= 0)
            return false;
        count -= static_cast<size_t>(got);
    }
    return true;
}

bool FrameReader::fill(size_t count)
{
    // Consumed bytes are erased first, so buffer_ holds only unread bytes; a receive may bring
    // more than count, e.g. fill(1) can buffer up to 4096 bytes, and the rest stays for the
    // following frames.
    if (start_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    while (buffer_.size() < count) {
        const size_t at = buffer_.size();
        buffer_.resize(at + kBufferChunk);
        const ssize_t got = receive(buffer_.data() + at, kBufferChunk);
        buffer_.resize(at + static_cast<size_t>(std::max<ssize_t>(got, 0)));
        if (got <= 0)
            return false;
    }
    return true;
}

bool FrameReader::skip(uint64_t count)
{
    // Bytes already buffered are dropped first, then the rest is read in chunks into a scratch
    // vector.
    const size_t inBuffer = static_cast<size_t>(std::min<uint64_t>(buffered(), count));
    start_ += inBuffer;
    count -= inBuffer;
    std::vector<uint8_t> dropped;
    while (count > 0) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(count, kReadChunk));
        dropped.clear();
        if (!readExactly(chunk, dropped))
            return false;
        count -= chunk;
    }
    return true;
}

ReadResult FrameReader::next(FrameHeader &header, std::vector<uint8_t> &payload, ReadableWait *wait)
{
    // No deadline while waiting for the first byte: the frame limit starts only once a byte is
    // buffered.
    deadline_.reset();
    wait_ = wait;
    // Bytes left from a previous fill start the frame at once; otherwise no byte before the end is
    // Closed.
    if (buffered() == 0 && !fill(1))
        return ReadResult::Closed;
    if (frameLimit_)
        deadline_ = std::chrono::steady_clock::now() + *frameLimit_;
    const ReadResult result = rest(header, payload);
    // Late wins over the result of rest, which after a time-out is Malformed.
    return late_ ? ReadResult::Late : result;
}

ReadResult FrameReader::rest(FrameHeader &header, std::vector<uint8_t> &payload)
{
    // A byte has already arrived, so a short header is Malformed, not Closed.
    if (buffered() < kFrameHeaderSize && !fill(kFrameHeaderSize))
        return ReadResult::Malformed;
    const std::span<const uint8_t, kFrameHeaderSize> head(buffer_.data() + start_,
                                                          kFrameHeaderSize);
    if (!decodeFrameHeader(head, header)) {
        const std::optional<uint32_t> length = oversizedFrameLength(head, header);
        if (!length)
            return ReadResult::Malformed;
        start_ += kFrameHeaderSize;
        payload.clear();
        header.length = *length;
        // Oversized only when every dropped byte arrived; the payload stays empty and
        // header.length is the real length.
        return skip(*length) ? ReadResult::Oversized : ReadResult::Malformed;
    }
    start_ += kFrameHeaderSize;
    // The payload takes what is buffered and reads the rest straight from the socket: with 3000
    // bytes buffered of a 10000-byte payload, readExactly reads 7000.
    const size_t inBuffer = std::min<size_t>(buffered(), header.length);
    const auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(start_);
    payload.assign(first, first + static_cast<std::ptrdiff_t>(inBuffer));
    start_ += inBuffer;
    if (!readExactly(header.length - inBuffer, payload))
        return ReadResult::Malformed;
    return ReadResult::Frame;
}

} // namespace platform::rpc
