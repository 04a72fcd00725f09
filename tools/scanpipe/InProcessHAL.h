/*
 * The in-process HAL of an installed scanner, bound as the imaging pipeline binds it: the
 * class its device key names (INPROC_CLSID) created through COM, then code 14 with the
 * HAL_CLSID document naming the scanner's HAL service, which opens the scanner.
 *
 * Decisions: an open the service answers busy (another client is reading) is tried again
 * while the wait allows. Every failure is one line a person can act on.
 */
#pragma once

#include <optional>
#include <string>

#include "BusyWait.h"
#include "tools/scanhalctl/HALConnection.h"

namespace scanpipe {

/* The bound object with the scanner open; nothing with the line to show in *error. */
std::optional<scanhalctl::HALConnection> bindInProcessHAL(const std::string &deviceKey,
                                                          BusyWait &wait, std::string *error);

/* The HAL_CLSID document of code 14 for a class id in registry text. */
std::string halClassDocument(const std::u16string &halClass);

} // namespace scanpipe
