/*
 * Creating the button events and waiting on them.
 */
#include "peers/buttonconsumer/ButtonEventConsumer.h"

#include <utility>

#include "platform/base/lasterror.h"
#include "platform/base/log.h"
#include "platform/kernel/synchapi.h"
#include "platform/text/utf.h"

PLATFORM_LOG_CATEGORY(Consumer, "Peer.ButtonConsumer")

namespace buttonconsumer {

ButtonEventConsumer::ButtonEventConsumer(std::vector<ButtonEventName> names,
                                         std::vector<platform::UniqueKernelHandle> events)
    : names_(std::move(names)), events_(std::move(events))
{
}

std::unique_ptr<ButtonEventConsumer> ButtonEventConsumer::create(const std::u16string &friendlyName,
                                                                 unsigned functions, DWORD &error,
                                                                 std::u16string &failedName)
{
    // The cap keeps the handle count within what one WaitForMultipleObjects call accepts: 31
    // functions give Configure plus 62 function events, and with the stop event that makes 64.
    if (functions > kMaxFunctions) {
        error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    std::vector<ButtonEventName> names = buttonEventNames(friendlyName, functions);
    std::vector<platform::UniqueKernelHandle> events;
    for (const ButtonEventName &name : names) {
        // Each event is auto-reset and starts unset, so every set wakes exactly one wait.
        platform::UniqueKernelHandle event(CreateEventW(nullptr, FALSE, FALSE, name.name.c_str()));
        // The last error is read at once because a create that opens an existing event still
        // returns a handle and reports ERROR_ALREADY_EXISTS.
        error = GetLastError();
        if (!event || error == ERROR_ALREADY_EXISTS) {
            failedName = name.name;
            PLOG(Consumer, Error) << "cannot create " << platform::toUtf8(name.name) << ": error "
                                  << error;
            return nullptr;
        }
        events.push_back(std::move(event));
    }
    // Cleared so success never reports a code left over from the last create.
    error = 0;
    return std::unique_ptr<ButtonEventConsumer>(
        new ButtonEventConsumer(std::move(names), std::move(events)));
}

DWORD ButtonEventConsumer::run(HANDLE stop,
                               const std::function<void(const ButtonEventName &)> &seen)
{
    /* The stop event first, so a stop is never starved by a busy button. */
    std::vector<HANDLE> handles {stop};
    for (const platform::UniqueKernelHandle &event : events_)
        handles.push_back(event.get());
    for (;;) {
        const DWORD result = WaitForMultipleObjects(static_cast<DWORD>(handles.size()),
                                                    handles.data(), FALSE, INFINITE);
        if (result == WAIT_OBJECT_0)
            return 0;
        // Wait result 1 + k names events_[k], which is names_[k] since both vectors are filled in
        // the same order; for example, WAIT_OBJECT_0 + 2 gives index 1, the first function's
        // SIMPLEX event.
        const DWORD index = result - WAIT_OBJECT_0 - 1;
        // WAIT_FAILED and the abandoned results wrap to an index far past the names, so they end
        // the loop here.
        if (index >= names_.size())
            return result == WAIT_FAILED ? GetLastError() : ERROR_INVALID_HANDLE;
        seen(names_[index]);
    }
}

} // namespace buttonconsumer
