/*
 * The message-pumping wait over MsgWaitForMultipleObjects.
 */
#include "foundation/util/WaitWithMessageLoop.h"

#include "platform/kernel/synchapi.h"
#include "platform/kernel/winuser.h"

namespace {

constexpr DWORD kUsedUpTimeout = 50;

} // namespace

DWORD WaitWithMessageLoop(HANDLE handle, DWORD timeout)
{
    DWORD noted = GetTickCount();
    DWORD result = MsgWaitForMultipleObjects(1, &handle, FALSE, timeout, QS_ALLINPUT);
    while (result == WAIT_OBJECT_0 + 1) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (timeout != 0 && timeout != INFINITE) {
            const DWORD spent = GetTickCount() - noted;
            timeout = spent >= timeout ? kUsedUpTimeout : timeout - spent;
        }
        noted = GetTickCount();
        result = MsgWaitForMultipleObjects(1, &handle, FALSE, timeout, QS_ALLINPUT);
    }
    return result;
}
