/*
 * Building the consumer's event names for a scanner's FriendlyName.
 */
#include "peers/buttonconsumer/ButtonEventNames.h"

#include "platform/text/utf.h"

#include "interfaces/buttonconsumer/ZBRButtonEventConsumer.h"

namespace buttonconsumer {

namespace {

// The label stays in UTF-8 for the log, and its UTF-16 copy completes the full name.
ButtonEventName named(const std::u16string &prefix, std::string label)
{
    return ButtonEventName {prefix + platform::toUtf16(label), std::move(label)};
}

} // namespace

std::vector<ButtonEventName> buttonEventNames(const std::u16string &friendlyName,
                                              unsigned functions)
{
    // The friendly name goes in whole, between two '!' marks after the consumer's braced id.
    const std::u16string prefix
        = u"Global\\{" + std::u16string(ZBR_BUTTON_EVENT_CONSUMER_ID) + u"}!" + friendlyName + u"!";
    // The order of this list is the order of the consumer's wait handles after the stop event,
    // which is how a wait index finds its name.
    std::vector<ButtonEventName> names {named(prefix, "Configure")};
    for (unsigned n = 1; n <= functions; ++n) {
        // For n = 2, this builds "SIMPLEX:F2!1" and "DUPLEX:F2!10".
        const std::string function = ":F" + std::to_string(n) + "!";
        names.push_back(named(prefix, "SIMPLEX" + function + std::to_string(n - 1)));
        names.push_back(named(prefix, "DUPLEX" + function + std::to_string(n + 8)));
    }
    return names;
}

} // namespace buttonconsumer
