/*
 * Internal to the local-server runtime: endpoints of classes and frames on stream sockets.
 *
 * A class registered by a server process listens on run/com/{CLSID}.sock in the world. The
 * folder and the socket are their owner's alone (0700, 0600); the socket is made under a
 * private name and renamed into place, so it is never reachable with other permissions.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/rpc/socket_io.h is internal to libplatform"
#endif

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include <sys/types.h>

#include "platform/base/unique_handle.h"
#include "platform/oleaut/guid.h"
#include "platform/rpc/wire_format.h"

namespace platform::rpc {

/* The folder of the endpoints, created when missing; empty when it cannot be. */
std::filesystem::path endpointFolder();
std::filesystem::path endpointPath(REFCLSID clsid);

/* A connection to the class's endpoint, or an invalid fd when nothing listens there. */
UniqueFd connectEndpoint(REFCLSID clsid);

/* Writes all bytes; false when the connection broke. Never raises SIGPIPE. */
bool sendAll(int fd, const std::vector<uint8_t> &bytes);

/* Writes what the socket takes at once, never waiting: the count of bytes written, or
 * nothing when the connection broke. Never raises SIGPIPE. */
std::optional<size_t> sendWithoutWaiting(int fd, std::span<const uint8_t> bytes);

/* Writes all bytes, waiting as long as the peer reads: false when the connection broke or
 * no byte could be written for stallLimit. Never raises SIGPIPE. */
bool sendWithin(int fd, std::span<const uint8_t> bytes, std::chrono::milliseconds stallLimit);

enum class ReadResult { Frame, Closed, Malformed, Oversized, Late };

/* What a reader without a frame limit does before each receive: waits until the socket has
 * bytes, its end or an error, doing the thread's other work meanwhile. */
class ReadableWait
{
public:
    virtual void untilReadable() = 0;

protected:
    ~ReadableWait() = default;
};

/* Reads the frames of one connection. A small frame usually arrives with one system call;
 * a payload grows with the bytes that arrive, never ahead of them. With a frame limit, a
 * frame must arrive whole within it of its first byte; the wait for a first byte has no
 * end. One thread at a time. */
class FrameReader
{
public:
    explicit FrameReader(int fd, std::optional<std::chrono::milliseconds> frameLimit = {})
        : fd_(fd), frameLimit_(frameLimit)
    {
    }

    /* Closed: end of file before a header, or the connection failed. Malformed: a bad
     * header, or end of file inside a frame. Oversized: a frame of a known kind whose
     * length is over kMaxPayload; its payload was read and dropped, header has its length
     * and the payload is left empty. Late: the frame limit ran out inside a frame; the
     * connection is spent. Without a frame limit, a wait runs before each receive when
     * given. */
    ReadResult next(FrameHeader &header, std::vector<uint8_t> &payload,
                    ReadableWait *wait = nullptr);

private:
    /* The frame after its first byte. */
    ReadResult rest(FrameHeader &header, std::vector<uint8_t> &payload);
    /* One recv, within the frame's time when it has a deadline; -1 when it runs out. */
    ssize_t receive(uint8_t *data, size_t size);
    /* Appends exactly count bytes to out; false on end of file, error or time-out. */
    bool readExactly(size_t count, std::vector<uint8_t> &out);
    /* Buffers at least count bytes; false on end of file, error or time-out. */
    bool fill(size_t count);
    /* Reads and drops count bytes; false on end of file, error or time-out. */
    bool skip(uint64_t count);
    size_t buffered() const { return buffer_.size() - start_; }

    int fd_;
    const std::optional<std::chrono::milliseconds> frameLimit_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    ReadableWait *wait_ = nullptr;
    bool late_ = false;
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;
};

} // namespace platform::rpc
