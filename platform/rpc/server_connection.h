/*
 * Internal to the local-server runtime: serving one accepted connection.
 *
 * Each connection has a thread of its own that reads its frames, one at a time. The work a
 * frame asks for (making the object, a call, the final release) runs on the thread that
 * registered the class when that thread is in a single-threaded apartment: the work is
 * posted to its message queue and runs in its DispatchMessageW, and the connection's thread
 * waits for it. For a class registered from the multithreaded apartment the work runs on the
 * connection's thread.
 *
 * Replies: the object's thread puts as much of a reply on the socket as the socket takes at
 * once and never waits for the peer; the connection's thread sends the rest. A peer that
 * takes no byte of its reply for kReplyStallLimit is disconnected. An apartment that ended
 * before it ran the frame's work (or refuses it) is answered RPC_E_DISCONNECTED for a call
 * and CO_E_SERVER_STOPPING for an activation, and the connection closes; so is an activation
 * that reaches a server whose lock count returned to 0, or a revoked class, before its object
 * was made: one made meanwhile is released again. A frame over the size limit is
 * answered kFrameTooLarge and the connection goes on. A malformed frame, a request out of
 * order, a frame that does not arrive whole within kFrameArrivalLimit of its first byte and
 * the end of the connection close it. However it closes, its object is released
 * after the call in progress, on the object's thread; when that apartment ends first, its
 * thread releases the objects of its connections as it leaves (releaseApartmentObjects, or
 * leaveMultithreadedApartment once the calls in flight there have returned).
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/rpc/server_connection.h is internal to libplatform"
#endif

#include <atomic>
#include <chrono>
#include <memory>

#include <sys/types.h>

#include "platform/base/unique_handle.h"
#include "platform/base/wintypes.h"
#include "platform/com/unknwn.h"

namespace platform::rpc {

/* How long a peer may leave its reply unread before it is disconnected. */
inline constexpr std::chrono::seconds kReplyStallLimit {10};
/* How long a frame may take to arrive from its first byte: a peer that stops inside one
 * is disconnected, so it cannot hold a connection's thread. */
inline constexpr std::chrono::seconds kFrameArrivalLimit {10};

/* Where a class object lives: the factory (one reference) and its thread. Shared by the
 * registration and its connections; the reference goes with the last of them, on the
 * object's thread. */
struct ClassHome {
    IClassFactory *factory;
    DWORD threadId;
    bool apartmentThreaded;
    /* The registration was revoked: no more objects are made. */
    std::atomic<bool> revoked {false};

    ~ClassHome();
};

/* Serves the connection on a detached thread of its own (past 128 connections served at
 * once, or when no thread can be made, closes it), or, while the test hook asks for it
 * (connection_testing.h), on the calling thread before returning. */
void startConnection(std::shared_ptr<ClassHome> home, UniqueFd socket);

/* Releases the objects that connections keep in the calling thread's single-threaded
 * apartment: it is leaving it (CoUninitialize, or the end of the thread). Their connections
 * answer RPC_E_DISCONNECTED from now on. */
void releaseApartmentObjects();

/* A thread joins or leaves the process's multithreaded apartment. When the last one leaves,
 * the apartment ends: the end waits for the calls in flight in its objects, then releases
 * them; their connections answer RPC_E_DISCONNECTED from then on. A thread that joins before
 * the objects are released keeps the apartment and them. */
void joinMultithreadedApartment();
void leaveMultithreadedApartment();

/* The test hook's switch, and its count of connections served inline. */
bool serveInline();
void endedInline();

} // namespace platform::rpc
