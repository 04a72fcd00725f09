/*
 * Who the current call comes from: the COM client whose call this thread serves, as its
 * connection's peer credentials tell, or this process itself for a client in the same
 * process. The process ids and buffer names a client hands over are checked against it.
 */
#pragma once

#include <sys/types.h>

#include "platform/base/wintypes.h"

namespace HALCaller {

DWORD ProcessId();
uid_t UserId();
/* The claimed process id is the caller's own. */
bool IsCallerProcess(LONG lPID);
/* The process still runs: a client that ended may still have a call in the service. */
bool IsProcessRunning(LONG lPID);

} // namespace HALCaller
