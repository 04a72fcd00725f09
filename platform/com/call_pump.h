/*
 * A thread's own event source, run while an outgoing call of the thread waits for its reply.
 *
 * On Windows a single-threaded apartment's outgoing call waits in COM's modal loop, which
 * dispatches the thread's window messages, so its windows keep painting. Here a toolkit's
 * events are not in the thread's queue: the thread registers the function that runs them.
 *
 * Decisions:
 * - The pump runs only for calls from a single-threaded apartment, and only once a call has
 *   waited a slice (15 ms) without its reply, then after every further slice, until the reply
 *   comes. A thread with no call waiting never runs it.
 * - Registrations stack: the latest one still registered runs; each ends on its own, in any
 *   order.
 * - A call that the pump makes on the connection whose reply the thread is waiting for is
 *   refused with RPC_E_CANTCALLOUT_AGAIN (platform/rpc/rpc_channel.h).
 *
 * Thread rule: a registration belongs to the thread that made it and must end there.
 */
#pragma once

#include "platform/base/wintypes.h"

namespace platform::com {

using CallPump = void (*)();

/* Role: the calling thread's pump, while the registration lives. */
class PLATFORM_API CallPumpRegistration
{
public:
    explicit CallPumpRegistration(CallPump pump);
    ~CallPumpRegistration();
    CallPumpRegistration(const CallPumpRegistration &) = delete;
    CallPumpRegistration &operator=(const CallPumpRegistration &) = delete;

private:
    const CallPump pump_;
};

} // namespace platform::com
