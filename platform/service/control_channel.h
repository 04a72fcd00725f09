/*
 * The control socket of a running service: how a control reaches its dispatcher.
 *
 * Wire format, all numbers little-endian u32, one request per connection:
 *     request  magic 0x4C544353 ("SCTL"), control, event type, record size (at most 64 KiB),
 *              then the record's bytes
 *     answer   the handler's result (or the dispatcher's refusal)
 * The dispatcher takes a request only from a peer of its own user, reads it within 5 s,
 * checks that its record is one the system could have sent (a device record of the size it
 * gives, with the NUL of its interface name; a WTSSESSION_NOTIFICATION; none for the other
 * controls but power events), and answers when the handler returned. A sender that does not wait
 * closes after its request; the request is still handled.
 *
 * Thread-safe.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/service/control_channel.h is internal to libplatform"
#endif

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/base/unique_handle.h"
#include "platform/base/wintypes.h"

namespace platform::service {

struct ControlRequest {
    DWORD control = 0;
    DWORD eventType = 0;
    std::vector<uint8_t> record;
};

/* Asked while an answer is awaited: how much longer to wait from now, when the service
 * reported progress since it was last asked (a pending state whose checkpoint advanced). */
using ControlProgress = std::function<std::optional<std::chrono::milliseconds>()>;

/* Sends the request to the socket; with waitForAnswer, answers the handler's result.
 * ERROR_SERVICE_NOT_ACTIVE when nobody serves the socket, ERROR_BROKEN_PIPE when the
 * service went before it answered, ERROR_SERVICE_REQUEST_TIMEOUT when it did not answer
 * within controlAnswerLimitMs(), or within the more time its progress asked for (the
 * request may still be handled later). */
DWORD deliverControl(const std::filesystem::path &socket, DWORD control, DWORD eventType,
                     std::span<const uint8_t> record, bool waitForAnswer,
                     const ControlProgress &progress = {});

/* A listening socket at the path (0600), replacing a stale one; invalid (logged) when it
 * cannot be made. */
UniqueFd listenForControls(const std::filesystem::path &socket);

/* Reads one request from an accepted connection; false for a peer of another user or a
 * malformed, oversized or late request (logged). */
bool receiveControl(int connection, ControlRequest &request);

void answerControl(int connection, DWORD result);

} // namespace platform::service
