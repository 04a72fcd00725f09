/*
 * The settings document of a scan: the scanner's supported document with the document source,
 * its image sources (front, and back for both sides), one stream per image source (line art,
 * gray or colour), the resolution and JPEG transfer of each stream chosen as current. Sent to
 * LLD_CC_SET_CURRENT, it leaves every other setting as the scanner had it.
 *
 * Decisions: the supported document rather than the current one is the start, because the
 * current document holds only what is chosen (no back side, no unset stream) and set items
 * are matched to the supported document by their IDs. A choice the scanner does not offer is
 * refused here with a sentence a person can act on.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ScanRequest.h"

namespace scanlldctl {

/* The document (UTF-8, no declaration), or nothing with the reason in *error. */
std::optional<std::string> scanSettingsDocument(std::string_view supported,
                                                const ScanRequest &request, std::string *error);

} // namespace scanlldctl
