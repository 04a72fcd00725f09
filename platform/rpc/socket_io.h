/*
 * Internal to the local-server runtime: endpoints of classes and frames on stream sockets.
 *
 * A class registered by a server process listens on run/com/{CLSID}.sock in the world. The
 * folder is owner-and-group only; the socket is 0660, made under a private name and renamed
 * into place, so it is never reachable with other permissions.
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

enum class ReadResult { Frame, Closed, Malformed, Oversized };

/* Reads the frames of one connection. A small frame usually arrives with one system call;
 * a payload grows with the bytes that arrive, never ahead of them. One thread at a time. */
class FrameReader
{
public:
    explicit FrameReader(int fd) : fd_(fd) { }

    /* Closed: end of file before a header, or the connection failed. Malformed: a bad
     * header, or end of file inside a frame. Oversized: a frame of a known kind whose
     * length is over kMaxPayload; its payload was read and dropped, header has its length
     * and the payload is left empty. */
    ReadResult next(FrameHeader &header, std::vector<uint8_t> &payload);

private:
    /* Buffers at least count bytes; false on end of file or error. */
    bool fill(size_t count);
    /* Reads and drops count bytes; false on end of file or error. */
    bool skip(uint64_t count);
    size_t buffered() const { return buffer_.size() - start_; }

    int fd_;
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;
};

} // namespace platform::rpc
