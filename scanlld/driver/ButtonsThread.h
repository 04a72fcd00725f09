/*
 * The interrupt-pipe buttons thread and the process's slot for it: at most one thread per
 * process, started by the opener that took the device's buttons-thread right, stopped when
 * the last open object of the process closes or the device is removed.
 *
 * Decisions:
 * - The thread holds no reference to a driver object: it owns a copy of the device path, its
 *   own duplicate of the right and the shared start and end events, and records into the
 *   process's button table. An object may therefore close while the thread runs on for the
 *   objects still open.
 * - The right is given back exactly once: by the thread as it ends, or by the starter when
 *   no thread was created. A second give-back could let two processes hold it.
 * - A thread that does not stop in time is never killed: it is told to end (end event, I/O
 *   cancelled) and left to end by itself, its context alive until then; the slot is free at
 *   once, and the right goes back only when the thread ends, so no second thread starts on
 *   the device meanwhile. The caller logs the time-out and answers its code.
 * - A wait that fails with access denied or device not connected reopens the device after a
 *   pause of 100 ms (ended early by the end event), at most 20 times in a row, so an engine
 *   that keeps refusing can't make the thread spin.
 *
 * Thread-safe: the slot has its own lock; start and stop hold it for their whole length.
 */
#pragma once

#include <string>

#include "platform/base/wintypes.h"

/* Where a start failed, for the opener's log. */
enum class ButtonsStartFailure { None, EndEvent, StartEvent, CreateThread, NotResponding };

struct ButtonsStartOutcome {
    DWORD dwResult = 0; /* 0: the thread runs; else 0x8002 or 0x8009 */
    ButtonsStartFailure failure = ButtonsStartFailure::None;
    DWORD dwSystemError = 0; /* of CreateThread */
};

bool IsButtonsThreadRunning();

/* Starts the process's thread on the device. hRight is the device's buttons-thread right,
 * taken by the caller; after a failure it has been given back. Waits up to dwWaitMs for the
 * thread to report its start. A running slot is left alone (0x8002, failure None). */
ButtonsStartOutcome StartButtonsThread(const std::u16string &strDevicePath, HANDLE hRight,
                                       DWORD dwWaitMs);

/* Ends the process's thread: true when none ran or it ended within dwWaitMs; false when it
 * ran past the wait (it ends by itself later). */
bool StopButtonsThread(DWORD dwWaitMs);
