/*
 * The thread message API over each thread's MessageQueue and the wait loop.
 */
#include "platform/kernel/winuser.h"

#include <optional>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/kernel/message_queue.h"
#include "platform/kernel/posted_call.h"
#include "platform/kernel/state_lock.h"
#include "platform/kernel/synchapi.h"
#include "platform/kernel/thread_state.h"

using platform::kernel::MessageQueue;
using platform::kernel::StateLock;

namespace {

/* In the range Windows keeps for registered messages, so no program's own message is one;
 * the tag in wParam guards against a stray post of the same number. */
constexpr UINT kPostedCallMessage = 0xC001;
constexpr WPARAM kPostedCallTag = 0x50435F43;

// All three must match (no window, the reserved number and the tag) before lParam is read as a
// PostedCall pointer. Any other message answers nullptr.
platform::kernel::PostedCall *postedCallOf(const MSG &message)
{
    if (message.hwnd || message.message != kPostedCallMessage || message.wParam != kPostedCallTag)
        return nullptr;
    return reinterpret_cast<platform::kernel::PostedCall *>(message.lParam);
}

// checkRetrieval accepts this like a null window; both mean thread messages only.
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
// The queue counts as ready in a wait only when the wake mask has one of these bits.
constexpr DWORD kPostedMessageMask = QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
/* Windows' default quota of posted messages per queue. */
constexpr size_t kPostLimit = 10000;

/* Checks the arguments every retrieval shares; answers the error or 0. */
DWORD checkRetrieval(const MSG *message, HWND window)
{
    // A null MSG pointer is an invalid parameter. Any window other than null or
    // kThreadMessagesOnly is refused, since posts here always carry no window.
    if (!message)
        return ERROR_INVALID_PARAMETER;
    if (window && window != kThreadMessagesOnly)
        return ERROR_INVALID_WINDOW_HANDLE;
    return 0;
}

/* Waits for handles or a posted message in the calling thread's queue: one posted since
 * the thread last looked at its queue, or with inputAvailable any queued one. */
DWORD waitWithQueue(DWORD count, const HANDLE *handles, bool waitAll, DWORD milliseconds,
                    DWORD wakeMask, bool inputAvailable)
{
    // The queue takes a wait slot beside the handles, so at most MAXIMUM_WAIT_OBJECTS - 1 handles
    // are accepted; with the usual limit of 64, that is 63.
    if (count >= MAXIMUM_WAIT_OBJECTS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    MessageQueue &queue = platform::kernel::currentThreadState().queue();
    // The wait checks this predicate and also sleeps on the queue's word. A post reports that word
    // as changed, which wakes the wait.
    const platform::kernel::InputReady input {[&queue, wakeMask, inputAvailable] {
                                                  return (wakeMask & kPostedMessageMask) != 0
                                                      && (inputAvailable ? queue.hasMessage(0, 0)
                                                                         : queue.hasNewInput());
                                              },
                                              &queue.word()};
    return platform::kernel::waitForHandles(count, handles, waitAll, milliseconds, &input);
}

} // namespace

BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    // The caller's own queue is made before the lock is taken; the post itself goes to the
    // target's queue.
    platform::kernel::currentThreadState().queue();
    StateLock lock(false);
    // A thread that has never made a queue has none to find, so posting to it fails with
    // ERROR_INVALID_THREAD_ID.
    MessageQueue *queue = MessageQueue::find(idThread);
    if (!queue) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    // Once 10000 messages are queued, further posts are refused with ERROR_NOT_ENOUGH_QUOTA.
    if (queue->size() >= kPostLimit) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    queue->post(MSG {nullptr, Msg, wParam, lParam, GetTickCount(), {0, 0}});
    // Reporting the queue's word as changed wakes the target if it sleeps in a message wait.
    lock.changed(queue->word());
    return TRUE;
}

BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    if (DWORD error = checkRetrieval(lpMsg, hWnd)) {
        SetLastError(error);
        // Invalid arguments answer -1, which differs from the 0 answered for WM_QUIT.
        return -1;
    }
    MessageQueue &queue = platform::kernel::currentThreadState().queue();
    const platform::kernel::InputReady input {
        [&] { return queue.hasMessage(wMsgFilterMin, wMsgFilterMax); }, &queue.word()};
    // Waking and taking are separate steps, so the take under the lock may find nothing; the loop
    // then waits again.
    for (;;) {
        platform::kernel::waitForObjects({}, false, INFINITE, &input);
        StateLock lock(false);
        if (queue.take(*lpMsg, wMsgFilterMin, wMsgFilterMax, true))
            return lpMsg->message == WM_QUIT ? 0 : 1;
    }
}

BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
{
    if (DWORD error = checkRetrieval(lpMsg, hWnd)) {
        SetLastError(error);
        return FALSE;
    }
    MessageQueue &queue = platform::kernel::currentThreadState().queue();
    StateLock lock(false);
    // Without PM_REMOVE, the message is copied and left in the queue.
    return queue.take(*lpMsg, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0);
}

BOOL TranslateMessage(const MSG *)
{
    return FALSE;
}

LRESULT DispatchMessageW(const MSG *lpMsg)
{
    // Only posted calls do anything here; any other message is ignored and 0 answered.
    if (lpMsg)
        platform::kernel::runPostedCall(*lpMsg);
    return 0;
}

bool platform::kernel::postCall(DWORD tid, PostedCall &call)
{
    platform::kernel::currentThreadState().queue();
    StateLock lock(false);
    MessageQueue *queue = MessageQueue::find(tid);
    // When the target has no queue, or its queue refuses calls, nothing is queued and false is
    // answered.
    if (!queue || queue->refusesCalls())
        return false;
    // The call travels as its address in lParam, marked by the reserved number and the tag.
    queue->post(MSG {nullptr,
                     kPostedCallMessage,
                     kPostedCallTag,
                     reinterpret_cast<LPARAM>(&call),
                     GetTickCount(),
                     {0, 0}});
    lock.changed(queue->word());
    return true;
}

bool platform::kernel::runPostedCall(const MSG &message)
{
    PostedCall *call = postedCallOf(message);
    if (!call)
        return false;
    call->run();
    return true;
}

std::vector<platform::kernel::PostedCall *> platform::kernel::takeQueuedCalls(MessageQueue &queue)
{
    std::vector<PostedCall *> calls;
    // Removes every posted call and leaves other messages queued. The callers in this code hold
    // StateLock around it.
    for (const MSG &message : queue.removeIf([](const MSG &m) { return postedCallOf(m); }))
        calls.push_back(postedCallOf(message));
    return calls;
}

void platform::kernel::runQueuedCalls()
{
    MessageQueue &queue = platform::kernel::currentThreadState().queue();
    for (;;) {
        std::optional<MSG> message;
        {
            StateLock lock(false);
            // One call is removed per pass under the lock and run after the lock is dropped. Calls
            // posted in the meantime are picked up by later passes until none remain.
            message = queue.removeFirst([](const MSG &m) { return postedCallOf(m); });
        }
        if (!message)
            return;
        postedCallOf(*message)->run();
    }
}

void platform::kernel::endPostedCalls()
{
    MessageQueue &queue = platform::kernel::currentThreadState().queue();
    std::vector<PostedCall *> abandoned;
    {
        StateLock lock(false);
        // Setting the refusal and taking the calls under one lock means no call can be queued
        // between the two steps.
        queue.setRefusesCalls(true);
        abandoned = takeQueuedCalls(queue);
    }
    for (PostedCall *call : abandoned)
        call->apartmentEnds();
}

void platform::kernel::acceptPostedCalls()
{
    MessageQueue &queue = platform::kernel::currentThreadState().queue();
    StateLock lock(false);
    queue.setRefusesCalls(false);
}

void PostQuitMessage(int nExitCode)
{
    MessageQueue &queue = platform::kernel::currentThreadState().queue();
    StateLock lock(false);
    queue.postQuit(nExitCode);
    // Reporting the word lets a message wait on this queue see the quit.
    lock.changed(queue.word());
}

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE *pHandles, BOOL fWaitAll,
                                DWORD dwMilliseconds, DWORD dwWakeMask)
{
    // Without the input-available flag, only messages posted since the thread last looked at its
    // queue end the wait.
    return waitWithQueue(nCount, pHandles, fWaitAll, dwMilliseconds, dwWakeMask, false);
}

DWORD MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE *pHandles, DWORD dwMilliseconds,
                                  DWORD dwWakeMask, DWORD dwFlags)
{
    // Any bit beyond the three MWMO flags is refused with ERROR_INVALID_PARAMETER.
    if (dwFlags & ~static_cast<DWORD>(MWMO_WAITALL | MWMO_ALERTABLE | MWMO_INPUTAVAILABLE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    return waitWithQueue(nCount, pHandles, (dwFlags & MWMO_WAITALL) != 0, dwMilliseconds,
                         dwWakeMask, (dwFlags & MWMO_INPUTAVAILABLE) != 0);
}
