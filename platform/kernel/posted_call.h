/*
 * Work handed to another thread of this process through its message queue: the message
 * carries the work, and DispatchMessageW runs it on the thread that took the message. This
 * is how incoming calls reach a single-threaded apartment's own loop.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/kernel/posted_call.h is internal to libplatform"
#endif

#include "platform/base/wintypes.h"
#include "platform/kernel/winuser.h"

namespace platform::kernel {

/* Role: one piece of work. Owned by whoever posted it, who keeps it alive until run()
 * returned; run() is called once, on the thread that dispatches its message. */
class PostedCall
{
public:
    virtual ~PostedCall() = default;
    virtual void run() = 0;
};

/* Posts call to thread tid's queue; false when that thread has no queue. */
bool postCall(DWORD tid, PostedCall &call);

/* Runs the call a message carries; false for any other message. */
bool runPostedCall(const MSG &message);

} // namespace platform::kernel
