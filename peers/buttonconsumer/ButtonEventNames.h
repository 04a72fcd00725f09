/*
 * The named events the button-event consumer creates for one scanner: "Configure", and for
 * each function number n from 1 the SIMPLEX event with index n - 1 and the DUPLEX event
 * with index n + 8.
 */
#pragma once

#include <string>
#include <vector>

namespace buttonconsumer {

/* Function numbers 1 to 9 fill the two index ranges, SIMPLEX 0-8 and DUPLEX 9-17. */
inline constexpr unsigned kDefaultFunctions = 9;
/* What one wait can watch beside the stop event: Configure and two events per function. */
inline constexpr unsigned kMaxFunctions = 31;

struct ButtonEventName {
    std::u16string name; /* the object's full name */
    std::string label; /* its last part, as the log shows it: "Configure", "SIMPLEX:F1!0" */
};

/* Configure first, then SIMPLEX and DUPLEX of each function in turn. */
std::vector<ButtonEventName> buttonEventNames(const std::u16string &friendlyName,
                                              unsigned functions);

} // namespace buttonconsumer
