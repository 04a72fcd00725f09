/*
 * Event sources are small records behind counter-made handles, so a closed handle is never
 * mistaken for a later one.
 */
#include "platform/world/event_log.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/world/log_file.h"

namespace {

std::mutex g_sourcesLock;
std::map<HANDLE, std::u16string> g_sources;
UINT_PTR g_nextHandle = 0x10000;

std::string typeName(WORD type)
{
    switch (type) {
    case EVENTLOG_SUCCESS:
        return "SUCCESS";
    case EVENTLOG_ERROR_TYPE:
        return "ERROR";
    case EVENTLOG_WARNING_TYPE:
        return "WARNING";
    case EVENTLOG_INFORMATION_TYPE:
        return "INFORMATION";
    case EVENTLOG_AUDIT_SUCCESS:
        return "AUDIT_SUCCESS";
    case EVENTLOG_AUDIT_FAILURE:
        return "AUDIT_FAILURE";
    default: {
        char text[16];
        std::snprintf(text, sizeof text, "0x%04X", type);
        return text;
    }
    }
}

} // namespace

HANDLE RegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName)
{
    if (lpUNCServerName && *lpUNCServerName) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (!lpSourceName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard lock(g_sourcesLock);
    HANDLE handle = reinterpret_cast<HANDLE>(g_nextHandle);
    g_nextHandle += 4;
    g_sources.emplace(handle, lpSourceName);
    return handle;
}

BOOL DeregisterEventSource(HANDLE hEventLog)
{
    std::lock_guard lock(g_sourcesLock);
    if (g_sources.erase(hEventLog) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL ReportEventW(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PSID,
                  WORD wNumStrings, DWORD dwDataSize, LPCWSTR *lpStrings, LPVOID lpRawData)
{
    std::u16string source;
    {
        std::lock_guard lock(g_sourcesLock);
        const auto found = g_sources.find(hEventLog);
        if (found == g_sources.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        source = found->second;
    }
    if ((wNumStrings > 0 && !lpStrings) || (dwDataSize > 0 && !lpRawData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (WORD i = 0; i < wNumStrings; ++i) {
        if (!lpStrings[i]) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }

    using platform::world::detail::quoted;
    char numbers[48];
    std::snprintf(numbers, sizeof numbers, " category=%u id=%u", wCategory, dwEventID);
    std::string fields = "source=" + quoted(source) + " type=" + typeName(wType) + numbers;
    fields += " strings=[";
    for (WORD i = 0; i < wNumStrings; ++i) {
        if (i > 0)
            fields += ", ";
        fields += quoted(lpStrings[i]);
    }
    fields += ']';
    if (dwDataSize > 0) {
        fields += " data=";
        const auto *bytes = static_cast<const BYTE *>(lpRawData);
        for (DWORD i = 0; i < dwDataSize; ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
            fields += hex;
        }
    }
    if (!platform::world::detail::appendLogEntry("EventLog.log", fields)) {
        SetLastError(ERROR_CANTWRITE);
        return FALSE;
    }
    return TRUE;
}
