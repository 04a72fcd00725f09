/*
 * Work handed to another thread of this process through its message queue: the message
 * carries the work, and DispatchMessageW runs it on the thread that took the message. This
 * is how incoming calls reach a single-threaded apartment's own loop.
 *
 * When the apartment ends (its thread leaves it for good, or the thread ends) the calls still
 * queued are abandoned instead of run, and new ones are refused, so no poster waits for a
 * loop that is gone.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/kernel/posted_call.h is internal to libplatform"
#endif

#include <vector>

#include "platform/base/wintypes.h"
#include "platform/kernel/winuser.h"

namespace platform::kernel {

/* Role: one piece of work. Owned by whoever posted it, who keeps it alive until the one
 * call it gets returned: run() on the thread that dispatches its message; apartmentEnds()
 * on that thread when it leaves its apartment with the work still queued; abandon() while
 * that thread ends with the work still queued. */
class PostedCall
{
public:
    virtual ~PostedCall() = default;
    virtual void run() = 0;
    virtual void apartmentEnds() { abandon(); }
    virtual void abandon() = 0;
};

/* Posts call to thread tid's queue; false when that thread has no queue or its apartment
 * ended. */
bool postCall(DWORD tid, PostedCall &call);

/* The calling thread's apartment ends: the calls queued to it are abandoned, and posts are
 * refused until acceptPostedCalls(). */
void endPostedCalls();
/* The calling thread takes posted calls (again). */
void acceptPostedCalls();

class MessageQueue;
/* Removes the calls queued in queue, under the caller's StateLock; the caller abandons them
 * once the lock is released. */
std::vector<PostedCall *> takeQueuedCalls(MessageQueue &queue);

/* Runs the calls queued to the calling thread, one after another in their order, until none
 * is left; its other messages stay queued. What the modal wait of an outgoing call
 * dispatches. */
void runQueuedCalls();

/* Runs the call a message carries; false for any other message. */
bool runPostedCall(const MSG &message);

} // namespace platform::kernel
