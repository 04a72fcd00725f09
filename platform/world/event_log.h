/*
 * The event log, as a plain-text log of the world.
 *
 * Decisions: each ReportEventW appends one entry (see log_file.h) to <world>/Log/EventLog.log:
 * `source="..." type=<ERROR|WARNING|INFORMATION|SUCCESS|AUDIT_SUCCESS|AUDIT_FAILURE|0x....>
 * category=N id=N strings=["...", ...]`, plus ` data=<hex>` when raw data is given. Only the
 * local machine's log exists: a server name fails with ERROR_NOT_SUPPORTED. The user SID is
 * ignored. Event sources need no registration.
 *
 * Thread-safe.
 */
#pragma once

#include "platform/base/wintypes.h"

using PSID = PVOID;

#define EVENTLOG_SUCCESS 0x0000
#define EVENTLOG_ERROR_TYPE 0x0001
#define EVENTLOG_WARNING_TYPE 0x0002
#define EVENTLOG_INFORMATION_TYPE 0x0004
#define EVENTLOG_AUDIT_SUCCESS 0x0008
#define EVENTLOG_AUDIT_FAILURE 0x0010

extern "C" {
/* A handle for ReportEventW; NULL on failure. */
PLATFORM_API HANDLE RegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName);

PLATFORM_API BOOL DeregisterEventSource(HANDLE hEventLog);

PLATFORM_API BOOL ReportEventW(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID,
                               PSID lpUserSid, WORD wNumStrings, DWORD dwDataSize,
                               LPCWSTR *lpStrings, LPVOID lpRawData);
}
