/*
 * The calibration tool's language from the locale and the scanner's letters.
 */
#include <gtest/gtest.h>

#include "scancal/start/CalibratorLanguage.h"

namespace {

// Each rule has a case. A letter the scanner lacks falls back to en (de_DE with EF). A language
// missing from the table falls back even when J is listed (ja_JP). en_US gives en even with only
// G. Chinese gives tw only for a traditional locale together with W. Empty letters keep the
// locale's language, with zh_TW then giving cn.
TEST(CalibratorLanguage, FollowsTheLocaleWhereTheScannerSupportsIt)
{
    const struct {
        const char *locale;
        const char *letters;
        const char *language;
    } cases[] = {
        {"de_DE", "EG", "de"}, {"de_DE", "EF", "en"}, {"fr_CA", "EF", "fr"},  {"pt_BR", "EB", "pt"},
        {"pt_PT", "E", "en"},  {"ru_RU", "R", "ru"},  {"ko_KR", "K", "ko"},   {"tr_TR", "T", "tr"},
        {"es_ES", "S", "es"},  {"it_IT", "I", "it"},  {"ja_JP", "EGJ", "en"}, {"en_US", "G", "en"},
        {"zh_CN", "EC", "cn"}, {"zh_CN", "EW", "cn"}, {"zh_TW", "EW", "tw"},  {"zh_TW", "EC", "cn"},
        {"zh_HK", "W", "tw"},  {"zh_MO", "W", "tw"},  {"zh_SG", "WC", "cn"},  {"zh_TW", "E", "en"},
        {"ja_JP", "", "ja"},   {"de_DE", "", "de"},   {"zh_TW", "", "cn"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(scancal::CalibratorLanguage(QString::fromLatin1(c.locale),
                                              QString::fromLatin1(c.letters)),
                  QString::fromLatin1(c.language))
            << c.locale << " with " << c.letters;
}

} // namespace
