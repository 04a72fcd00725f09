/*
 * Internal to the local-server runtime: serving one accepted connection.
 *
 * Each connection has a thread of its own that reads its frames. The work a frame asks for
 * (making the object, a call, the final release) runs on the thread that registered the
 * class when that thread is in a single-threaded apartment: the work is posted to its
 * message queue and runs in its DispatchMessageW, and the connection's thread waits for it.
 * For a class registered from the multithreaded apartment the work runs on the
 * connection's thread. A malformed frame, a request out of order and the end of the
 * connection all close it; its object is released at once after the call in progress.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/rpc/server_connection.h is internal to libplatform"
#endif

#include <memory>

#include <sys/types.h>

#include "platform/base/unique_handle.h"
#include "platform/base/wintypes.h"
#include "platform/com/unknwn.h"

namespace platform::rpc {

/* Where a class object lives: the factory (one reference) and its thread. Shared by the
 * registration and its connections; the reference goes with the last of them, on the
 * object's thread. */
struct ClassHome {
    IClassFactory *factory;
    DWORD threadId;
    bool apartmentThreaded;

    ~ClassHome();
};

/* Serves the connection on a detached thread of its own, or, while the test hook asks for
 * it (connection_testing.h), on the calling thread before returning. */
void startConnection(std::shared_ptr<ClassHome> home, UniqueFd socket);

/* The test hook's switch, and its count of connections served inline. */
bool serveInline();
void endedInline();

} // namespace platform::rpc
