/*
 * A variable as Windows code reads it, for the search-path tests and their child program.
 */
#pragma once

#include <string>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/text/utf.h"
#include "platform/world/environment.h"

/* The value through GetEnvironmentVariableW as UTF-8, or "<missing>". */
inline std::string variable(const std::u16string &name)
{
    WCHAR value[32768] = {};
    if (!GetEnvironmentVariableW(name.c_str(), value, sizeof value / sizeof value[0])
        && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return "<missing>";
    return platform::toUtf8(value);
}
