/*
 * The "C" locale as a locale_t, for the formatter and the number parsers: numbers are always
 * written and read with '.' whatever locale the process has set (Qt sets it from the user's).
 * Internal to libplatform.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/text/c_locale.h is internal to libplatform"
#endif

#include <locale.h>

namespace platform::text {

/* Created on first use and never freed, so it outlives every static that formats. */
locale_t cLocale();

/* Makes the calling thread use the "C" locale for its lifetime, then restores the previous
 * one. For C library calls that have no _l variant (snprintf). */
class CLocaleScope
{
public:
    CLocaleScope() : previous_(uselocale(cLocale())) { }
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(const CLocaleScope &) = delete;
    CLocaleScope &operator=(const CLocaleScope &) = delete;

private:
    locale_t previous_;
};

} // namespace platform::text
