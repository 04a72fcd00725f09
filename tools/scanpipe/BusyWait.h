/*
 * BusyWait: how long a client waits for a scanner that another client holds. The service
 * refuses the open while another client reads and the lock while another holds it (the
 * driver's own wait for the lock is a few seconds), so a person who starts a scan during
 * someone else's job would otherwise see it fail at once.
 *
 * Thread rule: thread-bound.
 */
#pragma once

#include <chrono>

namespace scanpipe {

class BusyWait
{
public:
    BusyWait(std::chrono::seconds limit, const char *program);

    /* True, after a short pause, when busy and the limit is not reached; says once, on
     * stdout, that it waits. */
    bool retry(bool busy);

private:
    std::chrono::steady_clock::time_point deadline_;
    const char *program_;
    bool said_ = false;
};

} // namespace scanpipe
