/*
 * The reading mark of a HAL process: set by a client's read and held until that client's
 * unlock, close or end, so that no other client of the process opens the device meanwhile.
 * One per process, shared by every scanner object.
 *
 * Thread-safe: every operation takes the mark's own lock.
 */
#pragma once

#include "platform/base/wintypes.h"

namespace HALReadingMark {

/* Sets the mark for the client process. */
void Set(LONG lPID);
/* Clears the mark when the client process set it. */
void ClearFor(LONG lPID);
bool IsSet();

} // namespace HALReadingMark
