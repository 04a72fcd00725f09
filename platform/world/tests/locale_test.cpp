/*
 * Locale answers: where the geographical id comes from, size rules, the one locale.
 */
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/world/locale.h"
#include "platform/world/world.h"

#include "tests/support/scoped_variable.h"

using platform::test::ScopedVariable;

namespace {

DWORD geoIdNumber(LCID locale = LOCALE_SYSTEM_DEFAULT)
{
    WCHAR buffer[2];
    EXPECT_EQ(GetLocaleInfoW(locale, LOCALE_IGEOID | LOCALE_RETURN_NUMBER, buffer, 2), 2);
    DWORD id;
    std::memcpy(&id, buffer, sizeof id);
    return id;
}

void writeLocaleIni(const std::string &text)
{
    std::ofstream(platform::world::root() / "locale.ini") << text;
}

} // namespace

TEST(Locale, GeoIdSources)
{
    ScopedVariable noEnvironment("SCANSTACK_GEOID", nullptr);
    EXPECT_EQ(geoIdNumber(), 244u);
    EXPECT_EQ(GetUserGeoID(GEOCLASS_NATION), 244);

    writeLocaleIni("[Locale]\n; Mexico\ngeoid = 166\r\n");
    EXPECT_EQ(geoIdNumber(), 166u);
    EXPECT_EQ(GetUserGeoID(GEOCLASS_NATION), 166);
    {
        ScopedVariable canada("SCANSTACK_GEOID", "39");
        EXPECT_EQ(geoIdNumber(LOCALE_USER_DEFAULT), 39u);
        EXPECT_EQ(GetUserGeoID(GEOCLASS_NATION), 39);
    }
    {
        ScopedVariable bad("SCANSTACK_GEOID", "39x");
        EXPECT_EQ(geoIdNumber(), 166u);
    }
    writeLocaleIni("GeoID=-5\n");
    EXPECT_EQ(geoIdNumber(), 244u);
    EXPECT_EQ(GetUserGeoID(GEOCLASS_REGION), GEOID_NOT_AVAILABLE);
}

TEST(Locale, SizeRules)
{
    ScopedVariable germany("SCANSTACK_GEOID", "94");
    WCHAR buffer[8] = u"#######";
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IGEOID, nullptr, 0), 3);
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IGEOID, buffer, 3), 3);
    EXPECT_EQ(std::u16string(buffer), u"94");
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IGEOID | LOCALE_RETURN_NUMBER, nullptr, 0),
              2);

    const struct {
        LCID locale;
        LCTYPE type;
        WCHAR *buffer;
        int size;
        DWORD error;
    } failures[] = {
        {LOCALE_USER_DEFAULT, LOCALE_IGEOID, buffer, 2, ERROR_INSUFFICIENT_BUFFER},
        {LOCALE_USER_DEFAULT, LOCALE_IGEOID | LOCALE_RETURN_NUMBER, buffer, 1,
         ERROR_INSUFFICIENT_BUFFER},
        {LOCALE_USER_DEFAULT, 0x5C /* LOCALE_SNAME */, buffer, 8, ERROR_INVALID_FLAGS},
        {0x0411, LOCALE_IGEOID, buffer, 8, ERROR_INVALID_PARAMETER},
        {LOCALE_USER_DEFAULT, LOCALE_IGEOID, nullptr, 8, ERROR_INVALID_PARAMETER},
        {LOCALE_USER_DEFAULT, LOCALE_IGEOID, buffer, -1, ERROR_INVALID_PARAMETER},
    };
    for (const auto &f : failures) {
        SetLastError(0);
        EXPECT_EQ(GetLocaleInfoW(f.locale, f.type, f.buffer, f.size), 0);
        EXPECT_EQ(GetLastError(), f.error);
    }
}

TEST(Locale, OneUsEnglishLocale)
{
    EXPECT_EQ(GetSystemDefaultLCID(), 0x0409u);
    EXPECT_EQ(GetThreadLocale(), 0x0409u);
    EXPECT_TRUE(SetThreadLocale(GetSystemDefaultLCID()));
    EXPECT_TRUE(SetThreadLocale(LOCALE_SYSTEM_DEFAULT));
    SetLastError(0);
    EXPECT_FALSE(SetThreadLocale(0x0411));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}
