/*
 * Locale answers of a US English machine whose geographical location the world configures.
 */
#include "platform/world/locale.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/lasterror.h"
#include "platform/base/log.h"
#include "platform/base/winerror.h"
#include "platform/text/ascii_case.h"
#include "platform/text/trim.h"
#include "platform/world/environment.h"
#include "platform/world/world.h"

PLATFORM_LOG_CATEGORY(Locale, "Platform.Locale")

namespace {

constexpr LCID kEnglishUs = 0x0409;
constexpr GEOID kUnitedStates = 244;

bool isKnownLocale(LCID locale)
{
    return locale == LOCALE_NEUTRAL || locale == LOCALE_USER_DEFAULT
        || locale == LOCALE_SYSTEM_DEFAULT || locale == kEnglishUs;
}

std::optional<GEOID> parseGeoId(std::string_view text)
{
    text = platform::trimBlanks(text);
    GEOID value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0)
        return std::nullopt;
    return value;
}

std::optional<GEOID> geoIdFromFile()
{
    std::ifstream file(platform::world::root() / "locale.ini");
    std::string line;
    while (std::getline(file, line)) {
        const std::string_view entry = platform::trimBlanks(line);
        const size_t equals = entry.find('=');
        if (equals == std::string_view::npos
            || !platform::equalsNoCase<char>(platform::trimBlanks(entry.substr(0, equals)),
                                             "GeoID"))
            continue;
        if (std::optional<GEOID> id = parseGeoId(entry.substr(equals + 1)))
            return id;
        PLOG(Locale, Warn) << "locale.ini: GeoID is not a positive number: " << entry;
        return std::nullopt;
    }
    return std::nullopt;
}

GEOID geoId()
{
    if (const std::optional<std::string> text
        = platform::world::environmentValue("SCANSTACK_GEOID")) {
        if (std::optional<GEOID> id = parseGeoId(*text))
            return *id;
        PLOG(Locale, Warn) << "SCANSTACK_GEOID is not a positive number: " << *text;
    }
    return geoIdFromFile().value_or(kUnitedStates);
}

} // namespace

int GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData)
{
    if (!isKnownLocale(Locale) || cchData < 0 || (!lpLCData && cchData != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const LCTYPE what = LCType & ~(LOCALE_RETURN_NUMBER | LOCALE_NOUSEROVERRIDE);
    if (what != LOCALE_IGEOID) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const GEOID id = geoId();
    if (LCType & LOCALE_RETURN_NUMBER) {
        constexpr int needed = sizeof(DWORD) / sizeof(WCHAR);
        if (cchData == 0)
            return needed;
        if (cchData < needed) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        const DWORD number = static_cast<DWORD>(id);
        std::memcpy(lpLCData, &number, sizeof number);
        return needed;
    }
    const std::string digits = std::to_string(id);
    const int needed = static_cast<int>(digits.size() + 1);
    if (cchData == 0)
        return needed;
    if (cchData < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (size_t i = 0; i < digits.size(); ++i)
        lpLCData[i] = static_cast<WCHAR>(digits[i]);
    lpLCData[digits.size()] = u'\0';
    return needed;
}

GEOID GetUserGeoID(GEOCLASS GeoClass)
{
    return GeoClass == GEOCLASS_NATION ? geoId() : GEOID_NOT_AVAILABLE;
}

LCID GetSystemDefaultLCID()
{
    return kEnglishUs;
}

LCID GetThreadLocale()
{
    return kEnglishUs;
}

BOOL SetThreadLocale(LCID Locale)
{
    if (!isKnownLocale(Locale)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}
