/*
 * For tests only: ways to drive the diagnostics sink's stop path.
 */
#pragma once

#include <functional>

#include "platform/base/wintypes.h"

struct DiagSinkTestHooks {
    /* Called on the sink thread once it was asked to stop, before the sink is taken down. */
    std::function<void()> beforeShutdown;
    /* How long StopDiagSink waits for the thread. */
    DWORD stopTimeoutMs = 10000;
};

/* Replaces the hooks that the next started sink thread takes; the default value restores
 * normal behaviour. */
void SetDiagSinkTestHooks(DiagSinkTestHooks hooks);
