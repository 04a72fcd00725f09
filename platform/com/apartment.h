/*
 * Internal to the COM runtime: the apartment state activation consults.
 */
#pragma once

namespace platform::com {

/* True when the calling thread may activate classes: it joined an apartment, or the
 * process has a multithreaded apartment. */
bool canActivate();

/* True when the calling thread joined a single-threaded apartment. */
bool inSingleThreadedApartment();

} // namespace platform::com
