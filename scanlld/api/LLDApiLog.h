/*
 * The API log channel of the driver library: one process-wide logging block under the feature
 * name "PQMT LLD API" (data "PQMT LLD API.Data"), for the log lines of the exports and of the
 * device list that no driver object writes. It binds lazily to the process's log sink on
 * first use; ResetApiLog makes it bind again (after a sink was started).
 *
 * Decision: the block is created on first use and deleted only by FreeApiLog, the last step
 * of the library's unload, so the unload code itself can still log.
 *
 * Thread-safe.
 */
#pragma once

#include "platform/base/wintypes.h"

#include "foundation/logging/LogBlock.h"

/* The channel's block (for tracers). */
LogBlock &GetApiLogBlock();
/* The sink the channel writes to, binding on first use; null while no sink runs. */
CLogInterface *GetApiLogObject();
/* The two level words; the default word while no sink is bound. */
DWORD GetApiFeatureFlag();
DWORD GetApiDataFlag();
/* An error entry in the printf style of the log (wide formats). */
void ApiLogFmtError(const WCHAR *format, ...);
/* Forgets the bound sink: the next use binds to the current one. */
void ResetApiLog();
/* Deletes the channel (at unload, when nothing logs any more). */
void FreeApiLog();

/* An error line on the API channel; the arguments are evaluated only when it is written. */
#define API_LOG_ERROR(...)                                                                         \
    do {                                                                                           \
        if ((GetApiFeatureFlag() & LOG_ENTRY_ERROR) && GetApiLogObject())                          \
            ApiLogFmtError(__VA_ARGS__);                                                           \
    } while (0)
