/*
 * Control requests over Unix stream sockets.
 */
#include "platform/service/control_channel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/stat.h>

#include "platform/base/log.h"
#include "platform/base/owner_only.h"
#include "platform/base/unix_socket.h"
#include "platform/base/winerror.h"
#include "platform/service/dbt.h"
#include "platform/service/service_events.h"
#include "platform/service/winsvc.h"
#include "platform/session/wtsapi32.h"
#include "platform/world/environment.h"

PLATFORM_LOG_CATEGORY(ServiceChannel, "Platform.Service")

namespace platform::service {

namespace {

constexpr uint32_t kMagic = 0x4C544353;
constexpr uint32_t kMaxRecord = 64 * 1024;
constexpr auto kReceiveLimit = std::chrono::seconds(5);
/* How long a sender waits for the handler's answer, as the service control manager of
 * Windows does; SCANSTACK_SERVICE_CONTROL_TIMEOUT_MS may shorten it, for tests. */
constexpr DWORD kAnswerLimitMs = 30000;
constexpr const char *kAnswerLimitVariable = "SCANSTACK_SERVICE_CONTROL_TIMEOUT_MS";

/* Repeats the step (send or receive, from an offset) until size bytes moved; false on an
 * error or the end of the connection. */
template<typename Step> bool moveAll(size_t size, Step step)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = step(done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool sendAll(int fd, const uint8_t *data, size_t size)
{
    return moveAll(size, [&](size_t offset, size_t left) {
        return ::send(fd, data + offset, left, MSG_NOSIGNAL);
    });
}

using Clock = std::chrono::steady_clock;

/* Receives size bytes unless the deadline passes first: ERROR_SUCCESS, ERROR_BROKEN_PIPE
 * when the connection ended, ERROR_SERVICE_REQUEST_TIMEOUT when the time ran out. */
DWORD receiveBy(int fd, uint8_t *data, size_t size, Clock::time_point deadline,
                const ControlProgress &progress = {})
{
    /* How often the service's progress is looked at while it works. */
    constexpr auto kProgressLook = std::chrono::milliseconds(250);
    size_t done = 0;
    while (done < size) {
        const auto now = Clock::now();
        const auto until = progress ? std::min(deadline, now + kProgressLook) : deadline;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        pollfd readable {fd, POLLIN, 0};
        const int ready = left > 0 ? ::poll(&readable, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0 && progress)
            if (const std::optional<std::chrono::milliseconds> more = progress())
                deadline = std::max(deadline, Clock::now() + *more);
        if (ready == 0 && Clock::now() < deadline)
            continue;
        if (ready == 0)
            return ERROR_SERVICE_REQUEST_TIMEOUT;
        const ssize_t n = ready > 0 ? ::recv(fd, data + done, size - done, MSG_DONTWAIT) : -1;
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return ERROR_BROKEN_PIPE;
        done += static_cast<size_t>(n);
    }
    return ERROR_SUCCESS;
}

void putWord(std::vector<uint8_t> &bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t wordAt(const uint8_t *bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8
        | static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

/* The handlers read the records as the system would build them: a device record gives its
 * own size and, for an interface, ends with the NUL of its name; a session record is a
 * WTSSESSION_NOTIFICATION; the other controls but power events carry none. */
bool wellFormedRecord(const ControlRequest &request)
{
    const std::vector<uint8_t> &record = request.record;
    switch (request.control) {
    case SERVICE_CONTROL_DEVICEEVENT: {
        if (record.size() < sizeof(DEV_BROADCAST_HDR) || wordAt(record.data()) != record.size())
            return false;
        if (wordAt(record.data() + 4) != DBT_DEVTYP_DEVICEINTERFACE)
            return true;
        const size_t name = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
        return record.size() >= name + sizeof(WCHAR) && (record.size() - name) % sizeof(WCHAR) == 0
            && record[record.size() - 1] == 0 && record[record.size() - 2] == 0;
    }
    case SERVICE_CONTROL_SESSIONCHANGE:
        return record.size() == sizeof(WTSSESSION_NOTIFICATION);
    case SERVICE_CONTROL_POWEREVENT:
        return true;
    default:
        return record.empty();
    }
}

} // namespace

DWORD deliverControl(const std::filesystem::path &socket, DWORD control, DWORD eventType,
                     std::span<const uint8_t> record, bool waitForAnswer,
                     const ControlProgress &progress)
{
    const UniqueFd fd = connectUnixSocket(socket, SOCK_STREAM);
    if (!fd)
        return errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM
            ? ERROR_NOT_ENOUGH_MEMORY
            : ERROR_SERVICE_NOT_ACTIVE;

    std::vector<uint8_t> request;
    putWord(request, kMagic);
    putWord(request, control);
    putWord(request, eventType);
    putWord(request, static_cast<uint32_t>(record.size()));
    request.insert(request.end(), record.begin(), record.end());
    if (!sendAll(fd.get(), request.data(), request.size()))
        return ERROR_BROKEN_PIPE;
    if (!waitForAnswer)
        return ERROR_SUCCESS;
    uint8_t answer[4];
    const auto deadline = Clock::now() + std::chrono::milliseconds(controlAnswerLimitMs());
    if (const DWORD error = receiveBy(fd.get(), answer, sizeof(answer), deadline, progress))
        return error;
    return wordAt(answer);
}

DWORD controlAnswerLimitMs()
{
    const std::optional<std::string> text = platform::world::environmentValue(kAnswerLimitVariable);
    if (!text)
        return kAnswerLimitMs;
    char *end = nullptr;
    const unsigned long value = std::strtoul(text->c_str(), &end, 10);
    if (text->empty() || *end != '\0' || value == 0 || value > kAnswerLimitMs) {
        PLOG(ServiceChannel, Warn) << kAnswerLimitVariable << " is not a number of milliseconds "
                                   << "from 1 to " << kAnswerLimitMs << ": " << *text;
        return kAnswerLimitMs;
    }
    return static_cast<DWORD>(value);
}

UniqueFd listenForControls(const std::filesystem::path &socket)
{
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return fd;
    ::unlink(socket.c_str());
    if (!bindOwnerOnlySocket(fd.get(), socket) || ::listen(fd.get(), SOMAXCONN) != 0) {
        PLOG(ServiceChannel, Error)
            << "cannot listen at " << socket << ": " << std::strerror(errno);
        return UniqueFd();
    }
    return fd;
}

bool receiveControl(int connection, ControlRequest &request)
{
    ucred peer {};
    socklen_t length = sizeof(peer);
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0
        || peer.uid != ::geteuid()) {
        PLOG(ServiceChannel, Warn) << "control refused from uid " << peer.uid;
        return false;
    }
    /* One time for the whole request: the dispatcher serves one at a time, and a peer that
     * trickles its bytes must not hold the controls behind it past their own time-out. */
    const auto deadline = Clock::now() + kReceiveLimit;
    uint8_t header[16];
    if (receiveBy(connection, header, sizeof(header), deadline) != ERROR_SUCCESS
        || wordAt(header) != kMagic) {
        PLOG(ServiceChannel, Warn) << "malformed control request from pid " << peer.pid;
        return false;
    }
    const uint32_t size = wordAt(header + 12);
    if (size > kMaxRecord) {
        PLOG(ServiceChannel, Warn) << "control record of " << size << " bytes refused";
        return false;
    }
    request.control = wordAt(header + 4);
    request.eventType = wordAt(header + 8);
    request.record.assign(size, 0);
    if (receiveBy(connection, request.record.data(), size, deadline) != ERROR_SUCCESS) {
        PLOG(ServiceChannel, Warn) << "short control request from pid " << peer.pid;
        return false;
    }
    if (!wellFormedRecord(request)) {
        PLOG(ServiceChannel, Warn)
            << "malformed record of control " << request.control << " from pid " << peer.pid;
        return false;
    }
    return true;
}

void answerControl(int connection, DWORD result)
{
    std::vector<uint8_t> answer;
    putWord(answer, result);
    sendAll(connection, answer.data(), answer.size());
}

} // namespace platform::service
