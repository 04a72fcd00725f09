/*
 * BusyWait: the pause between tries and the one line that says the client waits.
 */
#include "BusyWait.h"

#include <cstdio>
#include <thread>

namespace scanpipe {

namespace {

constexpr std::chrono::milliseconds kPause {200};

} // namespace

BusyWait::BusyWait(std::chrono::seconds limit, const char *program)
    : deadline_(std::chrono::steady_clock::now() + limit), program_(program)
{
}

bool BusyWait::retry(bool busy)
{
    if (!busy || std::chrono::steady_clock::now() + kPause > deadline_)
        return false;
    if (!said_) {
        std::printf("%s: the scanner is in use by another program; waiting for it\n", program_);
        std::fflush(stdout);
        said_ = true;
    }
    std::this_thread::sleep_for(kPause);
    return true;
}

} // namespace scanpipe
