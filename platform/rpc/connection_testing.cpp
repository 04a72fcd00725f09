#include "platform/rpc/connection_testing.h"

#include <atomic>

#include "platform/rpc/server_connection.h"

namespace {

std::atomic<bool> g_inline {false};
std::atomic<uint64_t> g_ended {0};

} // namespace

namespace platform::rpc {

bool serveInline()
{
    return g_inline.load();
}

void endedInline()
{
    g_ended.fetch_add(1);
    g_ended.notify_all();
}

namespace testing {

void serveConnectionsInline(bool on)
{
    g_inline.store(on);
}

void waitForInlineConnections(uint64_t count)
{
    for (uint64_t ended = g_ended.load(); ended < count; ended = g_ended.load())
        g_ended.wait(ended);
}

} // namespace testing

} // namespace platform::rpc
