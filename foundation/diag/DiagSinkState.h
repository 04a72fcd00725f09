/*
 * Internal to the diagnostics sink: the parts of the process-wide sink state that the sink
 * object consults.
 */
#pragma once

#include <mutex>

class _OrvDiagSink;

/* The start lock: guards the process-wide sink state and the log holder's writes. Never
 * destroyed, so a late change event or a detached sink thread never finds it gone. */
std::recursive_mutex &DiagSinkStartLock();

/* Under the start lock: whether the sink is the running one, which handles change events
 * (false once a stop was asked for). */
bool DiagSinkIsRunning(const _OrvDiagSink *sink);
