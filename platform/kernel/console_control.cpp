/*
 * SetConsoleCtrlHandler over SIGINT, SIGHUP and SIGTERM: the signal handler only writes
 * the signal's number into a pipe, and the console thread runs the handler chain for it.
 */
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/kernel/consoleapi.h"
#include "platform/kernel/kernel_object.h"

namespace {

struct SignalEvent {
    int signal;
    DWORD ctrlType;
};

constexpr SignalEvent kSignalEvents[] = {
    {SIGINT, CTRL_C_EVENT},
    {SIGHUP, CTRL_LOGOFF_EVENT},
    {SIGTERM, CTRL_SHUTDOWN_EVENT},
};

/* Written by the signal handler, read by the console thread; set once, never closed. */
int g_signalPipe[2] = {-1, -1};

extern "C" void noteSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    (void)!::write(g_signalPipe[1], &number, 1);
    errno = saved;
}

/* Role: the registered routines, in their order of registration. One per process, never
 * destroyed (the console thread runs until the process ends). Thread-safe: guarded by
 * mutex_. */
class HandlerChain
{
public:
    DWORD add(PHANDLER_ROUTINE routine)
    {
        std::lock_guard guard(mutex_);
        if (!listening_) {
            if (DWORD error = listen())
                return error;
            listening_ = true;
        }
        routines_.push_back(routine);
        return 0;
    }

    bool remove(PHANDLER_ROUTINE routine)
    {
        std::lock_guard guard(mutex_);
        const auto last = std::find(routines_.rbegin(), routines_.rend(), routine);
        if (last == routines_.rend())
            return false;
        routines_.erase(std::next(last).base());
        return true;
    }

private:
    DWORD listen()
    {
        if (::pipe2(g_signalPipe, O_CLOEXEC) != 0)
            return platform::kernel::win32FromErrno(errno, "pipe2");
        ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
        std::thread([this] { serve(); }).detach();
        for (const SignalEvent &event : kSignalEvents) {
            struct sigaction action {
            };
            action.sa_handler = noteSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            ::sigaction(event.signal, &action, nullptr);
        }
        return 0;
    }

    void serve()
    {
        for (;;) {
            unsigned char number = 0;
            const ssize_t got = ::read(g_signalPipe[0], &number, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got != 1)
                return;
            deliver(number);
        }
    }

    /* The last registered first; the default action when none handles it. */
    void deliver(int signal)
    {
        const auto event = std::find_if(std::begin(kSignalEvents), std::end(kSignalEvents),
                                        [&](const SignalEvent &e) { return e.signal == signal; });
        std::vector<PHANDLER_ROUTINE> routines;
        {
            std::lock_guard guard(mutex_);
            routines.assign(routines_.rbegin(), routines_.rend());
        }
        for (PHANDLER_ROUTINE routine : routines) {
            if (routine(event->ctrlType))
                return;
        }
        std::signal(signal, SIG_DFL);
        ::kill(::getpid(), signal);
    }

    std::mutex mutex_;
    bool listening_ = false;
    std::vector<PHANDLER_ROUTINE> routines_;
};

HandlerChain &handlerChain()
{
    static auto *chain = new HandlerChain();
    return *chain;
}

} // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add)
{
    if (!HandlerRoutine || (!Add && !handlerChain().remove(HandlerRoutine))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!Add)
        return TRUE;
    if (DWORD error = handlerChain().add(HandlerRoutine)) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}
