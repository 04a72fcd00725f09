/*
 * UTF-8 <-> UTF-16 conversion where the system's UTF-16 text meets Linux (paths, environment,
 * libxml2). Ill-formed input becomes U+FFFD (in UTF-8 one per maximal ill-formed subpart, as
 * Unicode recommends); nothing is read past the given input. Thread-safe.
 */
#pragma once

#include <string>
#include <string_view>

#include "platform/base/wintypes.h"

namespace platform {

PLATFORM_API std::string toUtf8(std::u16string_view text);
PLATFORM_API std::u16string toUtf16(std::string_view text);

/* Length of a NUL-terminated wide string; 0 for a null pointer. */
PLATFORM_API size_t wideLength(const WCHAR *text);

/* A NUL-terminated wide string as UTF-8; an empty string for a null pointer. */
PLATFORM_API std::string toUtf8(const WCHAR *text);

} // namespace platform
