/*
 * ButtonEventConsumer: creates a scanner's named button events and reports each one that is
 * set, until told to stop.
 *
 * Decisions: the events are auto-reset, so each set is seen once; sets of one event that
 * come faster than the consumer wakes are seen as one, and events set together are seen in
 * the order of their names (Configure first, as the HAL sets it before a function's event). An
 * event that exists already (another consumer for the same scanner) is an error: two consumers
 * would take each other's presses.
 *
 * Role: owns the event handles; they go with the object, and with them the events.
 * Thread rule: thread-bound: create and run on one thread; the stop event may be set from
 * any thread.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/handleapi.h"

#include "peers/buttonconsumer/ButtonEventNames.h"

namespace buttonconsumer {

class ButtonEventConsumer
{
public:
    /* The consumer of the events of that scanner for function numbers 1 to functions (at
     * most kMaxFunctions), or nullptr with the Windows error of the event that failed. */
    static std::unique_ptr<ButtonEventConsumer> create(const std::u16string &friendlyName,
                                                       unsigned functions, DWORD &error,
                                                       std::u16string &failedName);

    const std::vector<ButtonEventName> &names() const { return names_; }

    /* Waits for the events until stop is signalled, calling seen for each that was set.
     * Answers 0, or the Windows error of a failed wait. */
    DWORD run(HANDLE stop, const std::function<void(const ButtonEventName &)> &seen);

private:
    ButtonEventConsumer(std::vector<ButtonEventName> names,
                        std::vector<platform::UniqueKernelHandle> events);

    std::vector<ButtonEventName> names_;
    std::vector<platform::UniqueKernelHandle> events_;
};

} // namespace buttonconsumer
