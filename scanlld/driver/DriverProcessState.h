/*
 * The data every driver object of the process shares: the count of open objects and the LCD
 * string table read once per process. The buttons thread's slot is ButtonsThread.h's; the
 * older driver's lock is held by each object for itself (CZBRSorrelLLD.h).
 *
 * Decisions:
 * - The button table has its own lock for its whole life (ButtonTable.h), so there is no
 *   lock to create at the first open or to delete at the last close.
 * - The LCD data is kept as read (the string table and the header's value at byte 4); it is
 *   freed when the count of open objects returns to 0.
 *
 * Thread-safe: one lock guards the count and the LCD data; the open-instances hold is a
 * second lock, held around them.
 */
#pragma once

#include <mutex>
#include <vector>

#include "platform/base/wintypes.h"

/* Held by an open across its count and its start of the buttons thread, and by a close from
 * its count to its stop of the thread, so the two agree on the process's thread. */
[[nodiscard]] std::unique_lock<std::mutex> HoldOpenInstances();

/* Counts an object into state 1 or higher; the new count. */
ULONG AddOpenInstance();
/* Counts an object out (never below 0); the new count. */
ULONG RemoveOpenInstance();
ULONG OpenInstanceCount();

bool HasLcdStringData();
void SetLcdStringData(std::vector<BYTE> table, DWORD dwInfoValue);
void FreeLcdStringData();
