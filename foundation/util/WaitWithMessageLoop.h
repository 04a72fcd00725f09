/*
 * A wait that keeps the calling thread's messages flowing, for threads that own windows or
 * apartments and must not stop dispatching while they wait.
 *
 * Decisions: a time-out that messages have used up becomes 50 ms for each further wait, so a
 * thread that keeps receiving messages waits on in 50 ms steps until a wait passes without
 * one. A time-out of 0 or INFINITE is never shortened.
 *
 * Thread-safe; dispatches the calling thread's own messages only.
 */
#pragma once

#include "platform/base/wintypes.h"

/* WAIT_OBJECT_0 when the handle was signalled, WAIT_TIMEOUT, or the wait's failure
 * (WAIT_FAILED, WAIT_ABANDONED_0). */
DWORD WaitWithMessageLoop(HANDLE handle, DWORD timeout);
