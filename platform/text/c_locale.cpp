/*
 * The process-wide "C" locale object.
 */
#include "platform/text/c_locale.h"

namespace platform::text {

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

} // namespace platform::text
