/*
 * The process's diagnostics sink: StartDiagSink runs a sink on a thread of its own, in the
 * multithreaded apartment, and publishes it in the log holder; StopDiagSink ends it.
 *
 * Decisions:
 * - Starting and stopping are serialized with each other. A start while a sink thread exists
 *   does nothing; a stop without one does nothing.
 * - A stop never kills a thread: it asks the thread to end and waits for it (dispatching the
 *   caller's messages) for at most 10000 ms. A thread still running then is left to finish
 *   on its own (a debugger line says so, with the exit code 0xBAADBAAD it would have been
 *   given); it only ever clears the holder of its own sink, so a later start is safe.
 *
 * Thread-safe.
 */
#pragma once

#include <string>

void StartDiagSink(const std::u16string &company, const std::u16string &application);
void StopDiagSink();
