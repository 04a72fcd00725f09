#include <gtest/gtest.h>

#include "scanpanel/i18n/CatalogueLanguage.h"

namespace scanpanel {
namespace {

struct LanguageCase {
    const char *localeName;
    const char *letters;
    const char *language;
};

TEST(CatalogueLanguage, FollowsTheLocaleAndTheLetters)
{
    const char *shipped = "BREFIGSKCWT";
    const LanguageCase cases[] = {
        {"de_DE", shipped, "de"},
        {"pt_BR", shipped, "pt"},
        {"pt_PT", shipped, "pt"},
        {"zh_TW", shipped, "tw"},
        {"zh_HK", shipped, "tw"},
        {"zh_MO", shipped, "tw"},
        {"zh_CN", shipped, "cn"},
        {"zh_SG", shipped, "cn"},
        // A language without catalogues stays as read with the shipped letters...
        {"ja_JP", shipped, "ja"},
        // ...and becomes English with any other set, as does one whose letter is missing.
        {"ja_JP", "BREFIGSKCW", "en"},
        {"de_DE", "BREFISKCWT", "en"},
        {"pt_BR", "REFIGSKCWT", "en"},
        {"de_DE", "G", "de"},
        {"fr_CA", "EF", "fr"},
        // Either Chinese letter offers Chinese; the locale still picks the script.
        {"zh_TW", "C", "tw"},
        {"zh_CN", "W", "cn"},
        {"zh_CN", "BREFIGSK", "en"},
        {"ko_KR", "", "en"},
    };
    for (const LanguageCase &c : cases) {
        SCOPED_TRACE(std::string(c.localeName) + " with " + c.letters);
        EXPECT_EQ(catalogueLanguage(c.localeName, c.letters).toStdString(), c.language);
    }
}

} // namespace
} // namespace scanpanel
