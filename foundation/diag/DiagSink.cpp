/*
 * The sink thread and the process-wide sink state.
 */
#include "foundation/diag/DiagSink.h"

#include <memory>
#include <mutex>

#include "platform/com/objbase.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/world/debug_output.h"

#include "foundation/diag/DiagSinkState.h"
#include "foundation/diag/DiagSinkTestHooks.h"
#include "foundation/diag/_OrvDiagSink.h"
#include "foundation/logging/CLogInterface.h"
#include "foundation/util/WaitWithMessageLoop.h"

namespace {

/* What one sink thread owns, shared with its starter so that a thread left running after a
 * stop still has its events and names. */
struct SinkThread {
    SinkThread(const std::u16string &companyName, const std::u16string &applicationName,
               DiagSinkTestHooks testHooks)
        : stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          readyEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)), company(companyName),
          application(applicationName), hooks(std::move(testHooks))
    {
    }
    const platform::UniqueKernelHandle stopEvent;
    const platform::UniqueKernelHandle readyEvent;
    const std::u16string company;
    const std::u16string application;
    const DiagSinkTestHooks hooks;
};

/* Never destroyed: a detached thread or a late event may still reach it at exit. */
struct DiagSinkProcessState {
    std::mutex control; /* serializes StartDiagSink and StopDiagSink */
    std::recursive_mutex startLock; /* the fields below and the holder's writes */
    platform::UniqueKernelHandle thread;
    std::shared_ptr<SinkThread> current;
    const _OrvDiagSink *running = nullptr;
    DiagSinkTestHooks hooks; /* given to the next thread; guarded by control */
};

DiagSinkProcessState &state()
{
    static DiagSinkProcessState *s = new DiagSinkProcessState;
    return *s;
}

DWORD WINAPI DiagSinkThread(LPVOID parameter)
{
    auto *handed = static_cast<std::shared_ptr<SinkThread> *>(parameter);
    const std::shared_ptr<SinkThread> self = std::move(*handed);
    delete handed;
    DiagSinkProcessState &s = state();

    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        SetEvent(self->readyEvent.get());
        return 0;
    }
    std::shared_ptr<_OrvDiagSink> sink;
    {
        std::lock_guard guard(s.startLock);
        sink = std::make_shared<_OrvDiagSink>(self->company, self->application);
        if (sink->HasConfiguration()) {
            GetLogInterfacePtr()->Set(sink);
            s.running = sink.get();
        }
    }
    const bool published = sink->HasConfiguration();
    SetEvent(self->readyEvent.get());
    if (published)
        WaitWithMessageLoop(self->stopEvent.get(), INFINITE);

    if (self->hooks.beforeShutdown)
        self->hooks.beforeShutdown();
    {
        std::lock_guard guard(s.startLock);
        CLogInterfacePtr *holder = GetLogInterfacePtr();
        if (holder->Get() == sink)
            holder->Clear();
        if (s.running == sink.get())
            s.running = nullptr;
    }
    try {
        sink->Shutdown();
        sink.reset();
    } catch (...) {
        /* Nothing of a failing teardown reaches the process. */
    }
    CoUninitialize();
    return 0;
}

} // namespace

std::recursive_mutex &DiagSinkStartLock()
{
    return state().startLock;
}

bool DiagSinkIsRunning(const _OrvDiagSink *sink)
{
    return sink && state().running == sink;
}

void SetDiagSinkTestHooks(DiagSinkTestHooks hooks)
{
    std::lock_guard control(state().control);
    state().hooks = std::move(hooks);
}

void StartDiagSink(const std::u16string &company, const std::u16string &application)
{
    DiagSinkProcessState &s = state();
    std::lock_guard control(s.control);
    if (s.thread)
        return;
    auto thread = std::make_shared<SinkThread>(company, application, s.hooks);
    if (!thread->stopEvent || !thread->readyEvent)
        return;
    {
        std::lock_guard guard(s.startLock);
        s.current = thread;
    }
    auto *parameter = new std::shared_ptr<SinkThread>(thread);
    DWORD threadId = 0;
    platform::UniqueKernelHandle handle(
        CreateThread(nullptr, 0, DiagSinkThread, parameter, 0, &threadId));
    if (!handle) {
        delete parameter;
        std::lock_guard guard(s.startLock);
        s.current.reset();
        return;
    }
    {
        std::lock_guard guard(s.startLock);
        s.thread = std::move(handle);
    }
    WaitWithMessageLoop(thread->readyEvent.get(), INFINITE);
}

void StopDiagSink()
{
    DiagSinkProcessState &s = state();
    std::lock_guard control(s.control);
    platform::UniqueKernelHandle thread;
    std::shared_ptr<SinkThread> current;
    {
        std::lock_guard guard(s.startLock);
        thread = std::move(s.thread);
        current = std::move(s.current);
        /* From here on no change event reads the configuration. */
        s.running = nullptr;
    }
    if (!thread)
        return;
    SetEvent(current->stopEvent.get());
    const DWORD result = WaitWithMessageLoop(thread.get(), current->hooks.stopTimeoutMs);
    DWORD exitCode = 0;
    if (result == WAIT_TIMEOUT && GetExitCodeThread(thread.get(), &exitCode)
        && exitCode == STILL_ACTIVE) {
        OutputDebugStringW(u"StopDiagSink: the sink thread did not end in time; left to end on "
                           u"its own, exit code 0xBAADBAAD\n");
    }
}
