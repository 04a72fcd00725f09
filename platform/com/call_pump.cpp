/*
 * The registered pumps of each thread, newest last.
 */
#include "platform/com/call_pump.h"

#include <algorithm>
#include <vector>

#include "platform/com/apartment.h"

namespace platform::com {

namespace {

/* Made by a thread's first registration and freed with its last: a thread_local with a
 * destructor would take the loader's lock at its first use, which a library's unload holds
 * while it waits for its threads. */
thread_local std::vector<CallPump> *t_pumps = nullptr;

} // namespace

CallPumpRegistration::CallPumpRegistration(CallPump pump) : pump_(pump)
{
    if (!t_pumps)
        t_pumps = new std::vector<CallPump>();
    t_pumps->push_back(pump);
}

CallPumpRegistration::~CallPumpRegistration()
{
    const auto it = std::find(t_pumps->rbegin(), t_pumps->rend(), pump_);
    t_pumps->erase(std::next(it).base());
    if (t_pumps->empty()) {
        delete t_pumps;
        t_pumps = nullptr;
    }
}

CallPump currentCallPump()
{
    return t_pumps ? t_pumps->back() : nullptr;
}

} // namespace platform::com
