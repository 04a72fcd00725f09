/*
 * The export of a diagnostics emitter library, as the diagnostics sink binds it by the name
 * "Emit": company, entry level, process id, thread id, time stamp, source ("Application.
 * Feature"), entry text. The texts are zero-terminated and valid only during the call; the
 * result is not used.
 */
#pragma once

#include "platform/base/wintypes.h"

#include "interfaces/diag/LogEntryClass.h"

using OrvDiagEmitProc
    = HRESULT (*)(const WCHAR *company, LogEntryClass level, DWORD processId, DWORD threadId,
                  const WCHAR *timestamp, const WCHAR *source, const WCHAR *text);
