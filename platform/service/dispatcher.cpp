/*
 * The service's own side: the dispatcher that serves its controls on the main thread, the
 * control handler, and the status it reports.
 *
 * Decisions: a process runs one service (its first table entry), the one whose start
 * recorded this process. The handler runs on the dispatcher's thread, one control at a time,
 * in the order the controls arrived. Once the service reports SERVICE_STOPPED the dispatcher
 * stops taking controls, waits up to 30 s for ServiceMain to return, and returns. A
 * ServiceMain that returns without ever registering a handler leaves nothing that could stop
 * the service: the dispatcher reports it stopped and returns.
 */
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <poll.h>
#include <unistd.h>

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "platform/base/lasterror.h"
#include "platform/base/log.h"
#include "platform/base/unique_handle.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/shared_segment.h"
#include "platform/kernel/synchapi.h"
#include "platform/service/control_channel.h"
#include "platform/service/sc_handles.h"
#include "platform/service/service_status.h"
#include "platform/service/winsvc.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"

PLATFORM_LOG_CATEGORY(ServiceDispatcher, "Platform.Service")

using platform::service::ScKind;
using platform::service::StatusLock;
using platform::service::StatusRecord;

namespace {

// How long the dispatcher waits for the ServiceMain thread once serving has ended; after that it
// only logs and goes on.
constexpr DWORD kServiceMainJoinMs = 30000;

/* Role: the process's one service while its dispatcher runs. Thread-safe: the dispatcher
 * thread, ServiceMain's thread and the handler's callers share it under mutex. */
struct Dispatcher {
    std::mutex mutex;
    // Set for the whole run of StartServiceCtrlDispatcherW; a second concurrent call sees it and
    // fails with ERROR_SERVICE_ALREADY_RUNNING.
    bool active = false; /* guarded by mutex, as all below */
    // The service named by this process's start record; RegisterServiceCtrlHandlerExW accepts only
    // this name, compared without regard to case.
    std::u16string name;
    LPHANDLER_FUNCTION_EX handler = nullptr;
    LPVOID context = nullptr;
    // Set by SetServiceStatus on SERVICE_STOPPED; serve returns at its next check of the flags.
    bool stopped = false;
    // Set once ServiceMain has returned, so serve can end when no handler was ever registered.
    bool mainReturned = false;
    // An eventfd that makes serve's poll return and recheck the flags; closed at the end of the
    // run, after which wakes are skipped.
    platform::UniqueFd wake;
};

Dispatcher &dispatcher()
{
    // A function-local static, built on first use; C++ makes that construction thread-safe.
    static Dispatcher instance;
    return instance;
}

void wakeDispatcher()
{
    Dispatcher &d = dispatcher();
    const uint64_t one = 1;
    /* The dispatcher closes its descriptor as it ends, while other threads may wake it. */
    std::lock_guard lock(d.mutex);
    // Each write adds 1 to the eventfd counter, so several wakes before the dispatcher reads
    // collapse into one readable event.
    if (d.wake && ::write(d.wake.get(), &one, sizeof(one)) < 0) {
        PLOG(ServiceDispatcher, Warn) << "cannot wake the dispatcher: " << std::strerror(errno);
    }
}

BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

/* The record that a start made for this very process. */
std::optional<StatusRecord> ownStart()
{
    // Matching the start time as well as the pid keeps a record of an earlier process that had the
    // same pid from being taken. The caller holds the status lock while this runs.
    const pid_t self = ::getpid();
    const uint64_t started = platform::kernel::ownStartTime();
    // Only a record still START_PENDING without a dispatcher counts, so a process cannot claim a
    // start twice.
    for (StatusRecord &record : platform::service::allStatus())
        if (record.pid == self && record.startTime == started
            && record.status.dwCurrentState == SERVICE_START_PENDING && !record.dispatcher)
            return std::move(record);
    return std::nullopt;
}

// texts owns the strings that the argv array built in runServiceMain points into: the service name
// first, then the start arguments.
struct MainArguments {
    LPSERVICE_MAIN_FUNCTIONW main;
    std::vector<std::u16string> texts;
};

DWORD runServiceMain(LPVOID parameter)
{
    MainArguments *arguments = static_cast<MainArguments *>(parameter);
    // Builds a null-terminated argv of pointers into texts; argc excludes the terminator. A name
    // and two arguments give argc 3 and four entries.
    std::vector<LPWSTR> vector;
    for (std::u16string &text : arguments->texts)
        vector.push_back(text.data());
    vector.push_back(nullptr);
    arguments->main(static_cast<DWORD>(arguments->texts.size()), vector.data());
    {
        Dispatcher &d = dispatcher();
        std::lock_guard lock(d.mutex);
        // The flag is set before the wake, so the woken dispatcher sees it.
        d.mainReturned = true;
    }
    wakeDispatcher();
    return 0;
}

void serveOne(int listener)
{
    // Each control arrives on its own connection. A failed accept or an unreadable request is
    // dropped without an answer.
    platform::UniqueFd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    platform::service::ControlRequest request;
    if (!connection || !platform::service::receiveControl(connection.get(), request))
        return;
    // Handler and context are copied under the mutex and the handler runs without it, because a
    // handler may call SetServiceStatus or RegisterServiceCtrlHandlerExW, which take the same
    // mutex.
    LPHANDLER_FUNCTION_EX handler;
    LPVOID context;
    {
        Dispatcher &d = dispatcher();
        std::lock_guard lock(d.mutex);
        handler = d.handler;
        context = d.context;
    }
    // An empty event record reaches the handler as null; with no handler registered yet, the
    // caller gets ERROR_SERVICE_CANNOT_ACCEPT_CTRL.
    const DWORD result = handler
        ? handler(request.control, request.eventType,
                  request.record.empty() ? nullptr : request.record.data(), context)
        : static_cast<DWORD>(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    platform::service::answerControl(connection.get(), result);
}

/* Serves controls until the service stopped; answers whether ServiceMain went without a
 * handler. */
bool serve(int listener)
{
    Dispatcher &d = dispatcher();
    for (;;) {
        {
            // The flags are checked before every poll, and stopped wins over a missing handler, so
            // a service that reported SERVICE_STOPPED is never counted as having gone without a
            // handler.
            std::lock_guard lock(d.mutex);
            if (d.stopped)
                return false;
            if (d.mainReturned && !d.handler)
                return true;
        }
        // Blocks without a timeout until a control connects or a wake comes.
        pollfd fds[2] = {{listener, POLLIN, 0}, {d.wake.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            PLOG(ServiceDispatcher, Error) << "poll: " << std::strerror(errno);
            return false;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            // Reading the eventfd resets its counter, so the next poll blocks again.
            if (::read(d.wake.get(), &count, sizeof(count)) < 0) {
                PLOG(ServiceDispatcher, Warn) << "wake read: " << std::strerror(errno);
            }
        }
        // One connection per round; further waiting connections keep the listener readable for the
        // next poll.
        if (fds[0].revents & POLLIN)
            serveOne(listener);
    }
}

void reportStoppedWithoutHandler(std::u16string_view name)
{
    const StatusLock lock;
    StatusRecord record = platform::service::readStatus(name);
    // If another process's start now owns the record, it is left alone.
    if (record.pid != ::getpid())
        return;
    record.stop(ERROR_SUCCESS);
    platform::service::writeStatus(record);
    platform::service::settledStatus(name);
}

/* Removes the socket unless a later start of the service bound a new one there. */
void removeOwnSocket(const std::filesystem::path &path, ino_t bound)
{
    // The inode recorded when this run bound the socket tells it apart from a socket a later start
    // bound at the same path.
    struct stat now;
    if (::stat(path.c_str(), &now) == 0 && now.st_ino == bound)
        ::unlink(path.c_str());
}

} // namespace

// Order of steps: claim the dispatcher, find this process's start record and bind its control
// socket under the status lock, make the wake eventfd, publish the state, run ServiceMain on its
// own thread, mark the record as served, serve, then tear down.
BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW *lpServiceStartTable)
{
    // Only the first table entry is used; others are never looked at.
    if (!lpServiceStartTable || !lpServiceStartTable->lpServiceProc)
        return fail(ERROR_INVALID_PARAMETER);
    Dispatcher &d = dispatcher();
    {
        std::lock_guard lock(d.mutex);
        if (d.active)
            return fail(ERROR_SERVICE_ALREADY_RUNNING);
        d.active = true;
    }

    std::optional<StatusRecord> record;
    platform::UniqueFd listener;
    std::filesystem::path socket;
    ino_t socketInode = 0;
    {
        const StatusLock lock;
        if (lock.held())
            record = ownStart();
        if (record) {
            socket = platform::service::controlSocketPath(record->name);
            listener = platform::service::listenForControls(socket);
            struct stat bound;
            if (listener && ::stat(socket.c_str(), &bound) == 0)
                socketInode = bound.st_ino;
        }
    }
    platform::UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
    if (!record || !listener || !wake) {
        std::lock_guard lock(d.mutex);
        d.active = false;
        // Without a matching start record the process was not started as a service:
        // ERROR_FAILED_SERVICE_CONTROLLER_CONNECT. A failed socket or eventfd gives
        // ERROR_GEN_FAILURE.
        return fail(record ? ERROR_GEN_FAILURE : ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    }
    {
        // Clears what an earlier run in this process may have left before ServiceMain can register
        // a handler.
        std::lock_guard lock(d.mutex);
        d.name = record->name;
        d.handler = nullptr;
        d.context = nullptr;
        d.stopped = false;
        d.mainReturned = false;
        d.wake = std::move(wake);
    }

    // The service name goes first, as argv[0], ahead of the arguments of the start.
    MainArguments arguments {lpServiceStartTable->lpServiceProc, {record->name}};
    arguments.texts.insert(arguments.texts.end(), record->arguments.begin(),
                           record->arguments.end());
    const platform::UniqueKernelHandle mainThread(
        CreateThread(nullptr, 0, runServiceMain, &arguments, 0, nullptr));
    bool withoutHandler = false;
    if (mainThread) {
        {
            // The dispatcher flag is set only once the ServiceMain thread exists; awaitDispatcher
            // in the starting process and sendControl both wait on it.
            const StatusLock lock;
            StatusRecord current = platform::service::readStatus(record->name);
            current.dispatcher = true;
            platform::service::writeStatus(current);
        }
        withoutHandler = serve(listener.get());
    }
    // The listener is closed before its socket file is removed, so no further controls are taken.
    listener.reset();
    removeOwnSocket(socket, socketInode);
    // When no thread ran or ServiceMain returned without a handler, nothing else will report the
    // stop, so the dispatcher records it.
    if (!mainThread || withoutHandler)
        reportStoppedWithoutHandler(record->name);
    if (mainThread && WaitForSingleObject(mainThread.get(), kServiceMainJoinMs) != WAIT_OBJECT_0) {
        PLOG(ServiceDispatcher, Warn) << "ServiceMain of " << platform::toUtf8(record->name)
                                      << " did not return after the service stopped";
    }
    {
        // wake is reset under the mutex, so a wakeDispatcher call after this point skips its
        // write.
        std::lock_guard lock(d.mutex);
        d.active = false;
        d.handler = nullptr;
        d.wake.reset();
    }
    // A ServiceMain that returned without a handler still gives TRUE; only a failed thread start
    // fails.
    return mainThread ? TRUE : fail(ERROR_SERVICE_NO_THREAD);
}

// Only works while this process's dispatcher runs and for its service. A later call replaces
// handler and context, and every call returns a new status handle.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR lpServiceName,
                                                    LPHANDLER_FUNCTION_EX lpHandlerProc,
                                                    LPVOID lpContext)
{
    if (!lpServiceName || !lpHandlerProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Dispatcher &d = dispatcher();
    std::u16string name;
    {
        std::lock_guard lock(d.mutex);
        if (!d.active
            || !platform::equalsNoCase(std::u16string_view(lpServiceName),
                                       std::u16string_view(d.name))) {
            SetLastError(ERROR_SERVICE_NOT_IN_EXE);
            return nullptr;
        }
        d.handler = lpHandlerProc;
        d.context = lpContext;
        name = d.name;
    }
    return static_cast<SERVICE_STATUS_HANDLE>(
        platform::service::insertScObject({ScKind::Status, std::move(name)}));
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE hServiceStatus, LPSERVICE_STATUS lpServiceStatus)
{
    const auto service = platform::service::findScObject(hServiceStatus, ScKind::Status);
    if (!service)
        return FALSE;
    // Only states SERVICE_STOPPED through SERVICE_PAUSED are taken.
    if (!lpServiceStatus || lpServiceStatus->dwCurrentState < SERVICE_STOPPED
        || lpServiceStatus->dwCurrentState > SERVICE_PAUSED)
        return fail(ERROR_INVALID_DATA);
    const bool stopped = lpServiceStatus->dwCurrentState == SERVICE_STOPPED;
    {
        const StatusLock lock;
        if (!lock.held())
            return fail(ERROR_GEN_FAILURE);
        StatusRecord record = platform::service::readStatus(service->service);
        // A record owned by another process means this handle's run of the service has ended.
        if (record.pid != ::getpid())
            return fail(ERROR_INVALID_HANDLE);
        // On a stop, record.stop takes the Win32 exit code and the service-specific code is copied
        // after it; any other state replaces the whole status as given.
        if (stopped) {
            record.stop(lpServiceStatus->dwWin32ExitCode);
            record.status.dwServiceSpecificExitCode = lpServiceStatus->dwServiceSpecificExitCode;
        } else {
            record.status = *lpServiceStatus;
        }
        if (!platform::service::writeStatus(record))
            return fail(ERROR_GEN_FAILURE);
        if (stopped)
            platform::service::settledStatus(service->service);
    }
    // The stopped flag is set only after the record is written, then the wake lets the dispatcher
    // leave serve.
    if (stopped) {
        Dispatcher &d = dispatcher();
        {
            std::lock_guard lock(d.mutex);
            d.stopped = true;
        }
        wakeDispatcher();
    }
    return TRUE;
}
