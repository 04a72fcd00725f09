/*
 * Test hook of the local-server runtime: serving accepted connections on the accepting
 * thread, one after the other, instead of on a thread each. A fuzzer that opens a
 * connection per input then makes no thread per input, and knows when the server is done
 * with a connection, released objects included.
 *
 * Thread-safe.
 */
#pragma once

#include <cstdint>

#include "platform/base/wintypes.h"

namespace platform::rpc::testing {

/* From now on, connections accepted are served on the accepting thread (or, off, each on a
 * thread of its own again). */
PLATFORM_API void serveConnectionsInline(bool on);

/* Waits until count connections served inline have ended, their objects released. */
PLATFORM_API void waitForInlineConnections(uint64_t count);

} // namespace platform::rpc::testing
