/*
 * Sessions: the active console session and the session of each process.
 *
 * Decisions: the world keeps both in run/sessions/: "active" holds the console session's
 * number ("none" for no console session, which reads 0xFFFFFFFF; default 1), and a file per
 * process that was given a session holds "<session> <start time>" (so a reused pid is not
 * taken for it); files of processes that ended are dropped whenever a session is given.
 * A process without a file is in the session it was started in: CreateProcessW (and a
 * detached start) passes the starter's session in the child's environment
 * (SCANSTACK_SESSION), and programs started otherwise inherit the variable; without it,
 * session 1. A service is started in session 0 (its start passes 0). A session
 * given to a running process reaches the children it starts through CreateProcessW after.
 * Changing a session sends no event: scmctl and tests send the session-change controls.
 *
 * Thread-safe.
 */
#pragma once

#include "platform/base/wintypes.h"

#define WTS_CONSOLE_CONNECT 0x1
#define WTS_CONSOLE_DISCONNECT 0x2
#define WTS_REMOTE_CONNECT 0x3
#define WTS_REMOTE_DISCONNECT 0x4
#define WTS_SESSION_LOGON 0x5
#define WTS_SESSION_LOGOFF 0x6
#define WTS_SESSION_LOCK 0x7
#define WTS_SESSION_UNLOCK 0x8
#define WTS_SESSION_REMOTE_CONTROL 0x9

/* The record of SERVICE_CONTROL_SESSIONCHANGE. */
struct WTSSESSION_NOTIFICATION {
    DWORD cbSize;
    DWORD dwSessionId;
};
using PWTSSESSION_NOTIFICATION = WTSSESSION_NOTIFICATION *;

extern "C" {
PLATFORM_API DWORD WTSGetActiveConsoleSessionId();
/* ERROR_INVALID_PARAMETER for a process that does not run, or a NULL pSessionId. */
PLATFORM_API BOOL ProcessIdToSessionId(DWORD dwProcessId, DWORD *pSessionId);
}

namespace platform::session {

/* The environment variable in which a process is given the session it starts in. */
inline constexpr const char *kSessionVariable = "SCANSTACK_SESSION";

/* The calling process's session. */
PLATFORM_API DWORD currentSession();

/* 0xFFFFFFFF: no console session. False (logged) when it cannot be written. */
PLATFORM_API bool setActiveConsoleSession(DWORD session);

/* False for a process that does not run, or when it cannot be written (logged). */
PLATFORM_API bool setProcessSession(DWORD processId, DWORD session);

} // namespace platform::session
