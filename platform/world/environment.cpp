/*
 * Environment variables over setenv/getenv under one process-wide lock (glibc's setenv may
 * move the environment array, so unguarded readers in other threads could read freed memory).
 */
#include "platform/world/environment.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <unistd.h>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

namespace {

std::mutex g_environmentLock;

struct LinuxName {
    std::string name;
    bool isPath = false;
};

std::optional<LinuxName> linuxName(std::u16string_view name)
{
    if (name.empty() || name.find(u'=') != std::u16string_view::npos)
        return std::nullopt;
    if (platform::equalsNoCase<char16_t>(name, u"Path"))
        return LinuxName {"PATH", true};
    return LinuxName {platform::toUtf8(name), false};
}

/* The variable as Windows code sees it; the caller holds the lock. */
std::optional<std::u16string> readLocked(std::u16string_view name)
{
    const std::optional<LinuxName> mapped = linuxName(name);
    if (!mapped)
        return std::nullopt;
    const char *value = std::getenv(mapped->name.c_str());
    if (!value)
        return std::nullopt;
    std::u16string text = platform::toUtf16(value);
    if (mapped->isPath)
        for (char16_t &c : text)
            if (c == u':')
                c = u';';
    return text;
}

std::string linuxPathList(std::u16string_view windowsList)
{
    std::string list;
    while (!windowsList.empty()) {
        const size_t semicolon = windowsList.find(u';');
        const std::u16string_view element = windowsList.substr(0, semicolon);
        windowsList = semicolon == std::u16string_view::npos ? std::u16string_view()
                                                             : windowsList.substr(semicolon + 1);
        if (element.empty())
            continue;
        if (!list.empty())
            list += ':';
        list += platform::world::fromWindowsPath(element).string();
    }
    return list;
}

} // namespace

DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize)
{
    if (!lpName || (!lpBuffer && nSize != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::optional<std::u16string> value;
    {
        std::lock_guard lock(g_environmentLock);
        value = readLocked(lpName);
    }
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    const DWORD length = static_cast<DWORD>(value->size());
    if (length >= nSize)
        return length + 1;
    value->copy(lpBuffer, length);
    lpBuffer[length] = u'\0';
    if (length == 0)
        SetLastError(ERROR_SUCCESS);
    return length;
}

BOOL SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue)
{
    const std::optional<LinuxName> name = lpName ? linuxName(lpName) : std::nullopt;
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    /* Converted before locking: the path mapping reads the world root from the environment. */
    std::string value;
    if (lpValue)
        value = name->isPath ? linuxPathList(lpValue) : platform::toUtf8(lpValue);

    std::lock_guard lock(g_environmentLock);
    const int rc
        = lpValue ? setenv(name->name.c_str(), value.c_str(), 1) : unsetenv(name->name.c_str());
    if (rc != 0) {
        SetLastError(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

DWORD ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize)
{
    if (!lpSrc || (!lpDst && nSize != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string_view source(lpSrc);
    std::u16string expanded;
    {
        std::lock_guard lock(g_environmentLock);
        size_t i = 0;
        while (i < source.size()) {
            if (source[i] != u'%') {
                expanded += source[i++];
                continue;
            }
            const size_t close = source.find(u'%', i + 1);
            if (close == std::u16string_view::npos) {
                expanded += source.substr(i);
                break;
            }
            if (std::optional<std::u16string> value
                = readLocked(source.substr(i + 1, close - i - 1))) {
                expanded += *value;
                i = close + 1;
            } else {
                /* Unknown: the '%' stays and its closing '%' may open the next name. */
                expanded += u'%';
                ++i;
            }
        }
    }
    const DWORD needed = static_cast<DWORD>(expanded.size() + 1);
    if (needed > nSize) {
        if (nSize > 0)
            lpDst[0] = u'\0';
        return needed;
    }
    expanded.copy(lpDst, expanded.size());
    lpDst[expanded.size()] = u'\0';
    return needed;
}

namespace platform::world {

std::optional<std::string> environmentValue(const char *name)
{
    std::lock_guard lock(g_environmentLock);
    const char *value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::vector<std::string> environmentSnapshot()
{
    std::lock_guard lock(g_environmentLock);
    std::vector<std::string> entries;
    for (char **entry = environ; *entry; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

} // namespace platform::world
