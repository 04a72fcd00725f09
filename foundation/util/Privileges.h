/*
 * Privileges of access tokens and the forced end of a process.
 *
 * Decisions: this system has no access tokens or privileges (access is owner-only),
 * so the privilege steps change nothing and answer success, keeping the log lines of the
 * steps that can still fail:
 * - SetThePrivilege checks its arguments as the token calls would: an empty privilege name
 *   fails the look-up with ERROR_NO_SUCH_PRIVILEGE, a NULL or invalid token the adjustment
 *   with ERROR_INVALID_HANDLE.
 * - KillTheProcess's thread token is the thread's effective-token pseudo-handle; opening it
 *   and impersonating can't fail, so their failure lines are never written.
 * Log lines go to the CoInstaller log.
 *
 * Thread-safe.
 */
#pragma once

#include "platform/base/wintypes.h"

/* Enables (or disables) the named privilege in the token. True on success; a failure logs
 * the failing step with the last error. */
bool SetThePrivilege(HANDLE token, bool enable, const WCHAR *privilege);

/* Ends the process with exit code 0xFFFFFFFF under the debug privilege, logging each step.
 * Always false: callers do not use the result. */
bool KillTheProcess(DWORD processId);
