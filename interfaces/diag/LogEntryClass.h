/*
 * The level of a log entry. The same values are the bits of a level word: a word enables the
 * levels whose bits it holds, and 0 enables nothing.
 */
#pragma once

#include "platform/base/wintypes.h"

enum LogEntryClass : DWORD {
    LOG_ENTRY_ERROR = 1,
    LOG_ENTRY_WARNING = 2,
    LOG_ENTRY_INFO = 4,
};
