/*
 * Internal to the local-server runtime: the wait of an outgoing call from a single-threaded
 * apartment for its reply, COM's modal loop.
 *
 * While the reply has not come, the wait sleeps on the connection's socket and the thread's
 * queue together; it runs the calls posted to the apartment as they arrive, and the thread's
 * pump (platform/com/call_pump.h) after every slice of 15 ms that passes. The thread's other
 * messages stay queued for its own loop. A peer that dies or closes ends the wait at once, as
 * the socket then reads its end.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/rpc/modal_wait.h is internal to libplatform"
#endif

#include "platform/com/call_pump.h"
#include "platform/kernel/io_driver.h"
#include "platform/rpc/socket_io.h"

namespace platform::rpc {

/* Role: one call's wait, on the calling thread, for as long as the call waits. Made only by
 * a thread in a single-threaded apartment (platform::com::inSingleThreadedApartment()); the
 * calls of other threads wait on the socket alone. One thread. */
class ModalWait final : public ReadableWait
{
public:
    explicit ModalWait(int fd);
    ModalWait(const ModalWait &) = delete;
    ModalWait &operator=(const ModalWait &) = delete;

    void untilReadable() override;

private:
    const int fd_;
    const platform::com::CallPump pump_;
    platform::kernel::WaitWord *const queueWord_;
    platform::kernel::DriverPoll poll_;
};

} // namespace platform::rpc
