/*
 * The data every driver object of the process shares: the count of open objects, the LCD
 * string table read once per process, and the flag that this process holds the older
 * driver's lock. The buttons thread's slot is ButtonsThread.h's.
 *
 * Decisions:
 * - The button table has its own lock for its whole life (ButtonTable.h), so there is no
 *   lock to create at the first open or to delete at the last close.
 * - The LCD data is kept as read (the string table and the header's value at byte 4); it is
 *   freed when the count of open objects returns to 0.
 *
 * Thread-safe: one lock guards the count and the LCD data; the held flag is atomic.
 */
#pragma once

#include <vector>

#include "platform/base/wintypes.h"

/* Counts an object into state 1 or higher; the new count. */
ULONG AddOpenInstance();
/* Counts an object out (never below 0); the new count. */
ULONG RemoveOpenInstance();
ULONG OpenInstanceCount();

bool HasLcdStringData();
void SetLcdStringData(std::vector<BYTE> table, DWORD dwInfoValue);
void FreeLcdStringData();

/* Set while this process holds the older driver's lock. The take clears it and answers
 * whether it was set, in one step: of two releases only one gives the lock back. */
bool TakeOldDriverLockHeld();
void SetOldDriverLockHeld(bool bHeld);
