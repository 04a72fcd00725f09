/*
 * Internal to the COM runtime: the apartment state that activation and outgoing calls
 * consult.
 */
#pragma once

#include "platform/com/call_pump.h"

namespace platform::com {

/* True when the calling thread may activate classes: it joined an apartment, or the
 * process has a multithreaded apartment. */
bool canActivate();

/* True when the calling thread joined a single-threaded apartment. */
bool inSingleThreadedApartment();

/* The pump the calling thread registered last and still has (call_pump.h), or nullptr. */
CallPump currentCallPump();

} // namespace platform::com
