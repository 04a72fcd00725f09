/*
 * The buttons thread: waits on the device's interrupt pipe through its own device handle and
 * records each interrupt record into the process's button table.
 *
 * Decisions: the record buffer is zeroed before every wait, so a short record leaves no stale
 * bytes to parse; a completion that fails for another reason than a removed or refused
 * device is counted like a refused start, so it can't spin either; one that completes with
 * no byte is followed by the same pause; a thread that has ended by itself frees the
 * process's slot at the next look at it. At the end event the wait is cancelled and its
 * completion waited for before the record and its OVERLAPPED go: a cancelled transfer still
 * completes into both.
 */
#include "scanlld/driver/ButtonsThread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/device/fileapi.h"
#include "platform/device/usbscan.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"

#include "foundation/logging/LogBlock.h"
#include "foundation/util/WaitWithMessageLoop.h"

#include "scanlld/driver/ButtonTable.h"
#include "scanlld/result/LLDError.h"

namespace {

constexpr DWORD kInterruptRecordSize = 16;
constexpr DWORD kRetryPause = 100;
constexpr int kMaxRetries = 20;

/* What one thread owns; shared by the thread and the slot until both are done. Its lines
 * carry the driver object's feature, as the object's own lines do. */
class ButtonsThreadContext final
{
    DECLARE_LOG_BLOCK(u"ZBR PQMT LLD");

public:
    std::u16string m_strDevicePath;
    platform::UniqueKernelHandle m_hRight;
    platform::UniqueKernelHandle m_hThreadStartEvent;
    platform::UniqueKernelHandle m_hThreadEndEvent;
    std::atomic<DWORD> m_dwStartResult {0};

    void Run();

private:
    HANDLE OpenDevice();
    /* Waits out the pause before a retry; false when the thread must end instead. */
    bool PauseBeforeRetry(int &retries);
    void Loop(platform::UniqueKernelHandle device, HANDLE hOverlappedEvent);
};

HANDLE ButtonsThreadContext::OpenDevice()
{
    return CreateFileW(m_strDevicePath.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
}

bool ButtonsThreadContext::PauseBeforeRetry(int &retries)
{
    if (++retries > kMaxRetries)
        return false;
    return WaitForSingleObject(m_hThreadEndEvent.get(), kRetryPause) == WAIT_TIMEOUT;
}

void ButtonsThreadContext::Loop(platform::UniqueKernelHandle device, HANDLE hOverlappedEvent)
{
    int retries = 0;
    for (;;) {
        BYTE record[kInterruptRecordSize] = {};
        OVERLAPPED overlapped {};
        overlapped.hEvent = hOverlappedEvent;
        DWORD bytes = 0;
        BOOL completed = DeviceIoControl(device.get(), IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0,
                                         record, kInterruptRecordSize, &bytes, &overlapped);
        if (!completed) {
            DWORD error = ::GetLastError();
            if (error == ERROR_ACCESS_DENIED || error == ERROR_DEVICE_NOT_CONNECTED) {
                device.reset();
                if (PauseBeforeRetry(retries))
                    device.reset(OpenDevice());
                if (!device) {
                    m_dwStartResult = LLD_ERR_CANNOT_CONNECT;
                    return;
                }
                continue;
            }
            if (error != ERROR_IO_PENDING)
                return;
        }

        m_dwStartResult = 0;
        SetEvent(m_hThreadStartEvent.get());

        if (!completed) {
            HANDLE waits[2] = {hOverlappedEvent, m_hThreadEndEvent.get()};
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                CancelIo(device.get());
                GetOverlappedResult(device.get(), &overlapped, &bytes, TRUE);
                return;
            }
            completed = GetOverlappedResult(device.get(), &overlapped, &bytes, FALSE);
        }
        if (completed && bytes > 0) {
            retries = 0;
            ProcessButtonTable().Record(record);
        } else if (completed) {
            /* Nothing came: a device that completes every wait at once must not spin the
             * thread. */
            if (WaitForSingleObject(m_hThreadEndEvent.get(), kRetryPause) != WAIT_TIMEOUT)
                return;
        } else if (!PauseBeforeRetry(retries)) {
            return;
        }
        ResetEvent(hOverlappedEvent);
    }
}

void ButtonsThreadContext::Run()
{
    m_dwStartResult = 0;
    platform::UniqueKernelHandle overlappedEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!overlappedEvent) {
        LOG_ERROR(u"ButtonsThread failed because CreateEvent() failed");
        m_dwStartResult = LLD_ERR_OUT_OF_MEMORY;
    } else {
        platform::UniqueKernelHandle device(OpenDevice());
        if (!device) {
            LOG_ERROR(u"ButtonsThread failed because CreateFile() failed");
            m_dwStartResult = LLD_ERR_CANNOT_CONNECT;
        } else {
            Loop(std::move(device), overlappedEvent.get());
        }
    }
    overlappedEvent.reset();
    SetEvent(m_hRight.get());
    SetEvent(m_hThreadStartEvent.get());
}

DWORD WINAPI ButtonsThreadProc(LPVOID parameter)
{
    std::unique_ptr<std::shared_ptr<ButtonsThreadContext>> context(
        static_cast<std::shared_ptr<ButtonsThreadContext> *>(parameter));
    (*context)->Run();
    return 0;
}

/* The process's slot. */
std::mutex g_slotLock; /* guards the slot; held across start and stop */
bool g_bThreadRunning = false;
platform::UniqueKernelHandle g_hButtonsThread;
std::shared_ptr<ButtonsThreadContext> g_pThreadContext;

/* Frees the slot. A thread that still runs keeps its context (and so its events and its
 * right) until it ends; its end event stays set, so it ends at its next look. */
void ClearSlot()
{
    g_hButtonsThread.reset();
    g_pThreadContext.reset();
    g_bThreadRunning = false;
}

/* A thread that ended by itself (the device gone for good) gives its slot back, so the next
 * open starts one again. Under the slot lock. */
void ReapEndedThread()
{
    if (g_bThreadRunning && g_hButtonsThread
        && WaitForSingleObject(g_hButtonsThread.get(), 0) == WAIT_OBJECT_0)
        ClearSlot();
}

/* Tells the thread to end and waits; true when it ended within the wait. A thread that
 * runs on is left to end by itself: it can't be killed safely. */
bool EndThread(DWORD dwWaitMs)
{
    SetEvent(g_pThreadContext->m_hThreadEndEvent.get());
    return WaitForSingleObject(g_hButtonsThread.get(), dwWaitMs) == WAIT_OBJECT_0;
}

} // namespace

bool IsButtonsThreadRunning()
{
    std::lock_guard lock(g_slotLock);
    ReapEndedThread();
    return g_bThreadRunning;
}

ButtonsStartOutcome StartButtonsThread(const std::u16string &strDevicePath, HANDLE hRight,
                                       DWORD dwWaitMs)
{
    std::lock_guard lock(g_slotLock);
    ButtonsStartOutcome outcome;
    ReapEndedThread();
    if (g_bThreadRunning) {
        SetEvent(hRight);
        outcome.dwResult = LLD_ERR_UNEXPECTED;
        return outcome;
    }
    g_bThreadRunning = true;
    auto context = std::make_shared<ButtonsThreadContext>();
    context->m_strDevicePath = strDevicePath;
    g_pThreadContext = context;

    context->m_hThreadEndEvent.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!context->m_hThreadEndEvent)
        outcome = {LLD_ERR_UNEXPECTED, ButtonsStartFailure::EndEvent, 0};
    if (outcome.dwResult == 0) {
        context->m_hThreadStartEvent.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        if (!context->m_hThreadStartEvent)
            outcome = {LLD_ERR_UNEXPECTED, ButtonsStartFailure::StartEvent, 0};
    }
    /* The thread's own handle of the right; failing to make it counts as failing to create
     * the thread. */
    HANDLE duplicate = nullptr;
    if (outcome.dwResult == 0
        && !DuplicateHandle(GetCurrentProcess(), hRight, GetCurrentProcess(), &duplicate, 0, FALSE,
                            DUPLICATE_SAME_ACCESS))
        outcome = {LLD_ERR_OUT_OF_MEMORY, ButtonsStartFailure::CreateThread, ::GetLastError()};
    if (outcome.dwResult != 0) {
        SetEvent(hRight);
        ClearSlot();
        return outcome;
    }
    context->m_hRight.reset(duplicate);

    auto *parameter = new std::shared_ptr<ButtonsThreadContext>(context);
    g_hButtonsThread.reset(CreateThread(nullptr, 0, ButtonsThreadProc, parameter, 0, nullptr));
    if (!g_hButtonsThread) {
        delete parameter;
        SetEvent(hRight);
        outcome = {LLD_ERR_OUT_OF_MEMORY, ButtonsStartFailure::CreateThread, ::GetLastError()};
        ClearSlot();
        return outcome;
    }

    DWORD wait = WaitWithMessageLoop(context->m_hThreadStartEvent.get(), dwWaitMs);
    if (wait == WAIT_OBJECT_0 && context->m_dwStartResult == 0)
        return outcome;
    EndThread(dwWaitMs);
    outcome = {LLD_ERR_UNEXPECTED, ButtonsStartFailure::NotResponding, 0};
    ClearSlot();
    return outcome;
}

bool StopButtonsThread(DWORD dwWaitMs)
{
    std::lock_guard lock(g_slotLock);
    if (!g_bThreadRunning)
        return true;
    bool inTime = EndThread(dwWaitMs);
    ClearSlot();
    return inTime;
}
