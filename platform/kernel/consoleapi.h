/*
 * Console control events: handlers registered with SetConsoleCtrlHandler, called for the
 * signals that stand for the console control types.
 *
 * Decisions:
 * - SIGINT is CTRL_C_EVENT, SIGHUP CTRL_LOGOFF_EVENT (the user's session hung up) and
 *   SIGTERM CTRL_SHUTDOWN_EVENT (what the system sends as it shuts down). CTRL_BREAK_EVENT
 *   and CTRL_CLOSE_EVENT come from no signal.
 * - The first registration takes over the three signals for the rest of the process. Each
 *   signal's event runs the handlers on the platform's console thread, one event after the
 *   other (Windows starts a thread per event), the last registered first; the first that
 *   answers TRUE ends the chain. When none does, the default action follows: the process
 *   ends by the signal, as it would without handlers.
 * - A NULL routine (Windows' "ignore CTRL+C") is not supported: ERROR_INVALID_PARAMETER,
 *   as for removing a routine that is not registered. A routine registered twice runs
 *   twice; a removal takes its last registration.
 *
 * Thread-safe.
 */
#pragma once

#include "platform/base/wintypes.h"

#define CTRL_C_EVENT 0
#define CTRL_BREAK_EVENT 1
#define CTRL_CLOSE_EVENT 2
#define CTRL_LOGOFF_EVENT 5
#define CTRL_SHUTDOWN_EVENT 6

typedef BOOL(WINAPI *PHANDLER_ROUTINE)(DWORD CtrlType);

extern "C" {
PLATFORM_API BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add);
}
