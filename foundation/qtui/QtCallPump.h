/*
 * QtCallPump: while it lives, an outgoing COM call from the calling thread (a single-threaded
 * apartment) runs the thread's Qt events as it waits for its reply, so that the windows keep
 * painting and can be closed while the HAL is slow to answer.
 *
 * Decisions: the wait runs what a window needs to show itself (posted events: repaints and
 * layouts; the window system's events: exposure, resizing, closing) and holds user input,
 * timers and socket notifiers until the call has returned, as COM's default modal loop
 * dispatches paint and holds keyboard and mouse: their handlers would start new calls, and
 * new operations, in the middle of one.
 *
 * Thread rule: made and destroyed on the thread whose calls it serves (the GUI thread).
 */
#pragma once

#include "platform/com/call_pump.h"

namespace foundation::qtui {

class QtCallPump
{
public:
    QtCallPump();

private:
    platform::com::CallPumpRegistration m_registration;
};

} // namespace foundation::qtui
