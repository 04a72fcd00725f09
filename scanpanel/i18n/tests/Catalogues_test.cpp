/* The catalogues' data: every source text translated in every language, in a form that
 * keeps what the widgets rely on (accelerator marks, blanks at either end, line breaks). */
#include <QTranslator>
#include <algorithm>

#include <gtest/gtest.h>

#include "scanpanel/i18n/PanelCatalogues.h"
#include "scanpanel/i18n/tests/CatalogueSources.h"

namespace scanpanel {
namespace {

using test::catalogueLanguages;
using test::catalogueSources;

class CataloguesTest : public testing::Test
{
protected:
    // Registers the catalogue collection without installing any translator.
    void SetUp() override
    {
        // With the shipped letters, ja_JP gives "ja", which has no catalogues, so every load in
        // prepare() fails while collection B is still registered.
        catalogues.setLocaleNameProvider([] { return QStringLiteral("ja_JP"); });
        catalogues.prepare();
    }
    void TearDown() override
    {
        catalogues.remove();
        catalogues.setLocaleNameProvider({});
    }

    PanelCatalogues &catalogues = PanelCatalogues::instance();
};

// Counts plain spaces only, not tabs. For example, "  Scan " has 2 leading and 1 trailing.
int leadingBlanks(const QString &text)
{
    int n = 0;
    while (n < text.size() && text[n] == ' ')
        ++n;
    return n;
}

int trailingBlanks(const QString &text)
{
    int n = 0;
    while (n < text.size() && text[text.size() - 1 - n] == ' ')
        ++n;
    return n;
}

const QStringList kCatalogues = {"scannerqn", "zbrdriverconfigui"};

TEST_F(CataloguesTest, EveryTextIsTranslatedKeepingItsMarksBlanksAndLines)
{
    for (const QString &catalogue : kCatalogues) {
        const auto sources = catalogueSources(catalogue);
        // An empty list means the English .ts file was not found.
        ASSERT_FALSE(sources.empty()) << catalogue.toStdString();
        for (const QString &language : catalogueLanguages()) {
            // English is skipped; its catalogues hold no translations, as the next test checks.
            if (language == "en")
                continue;
            QTranslator translator;
            // The zbrdriverconfigui files are in collection B, so this load needs the registration
            // done in SetUp.
            ASSERT_TRUE(translator.load(":/translations/" + catalogue + "_" + language));
            for (const auto &[context, source] : sources) {
                SCOPED_TRACE((language + " " + context + ": " + source).toStdString());
                const QString text
                    = translator.translate(context.toLatin1(), source.toUtf8().constData());
                // An empty translation means the text is untranslated in this language.
                ASSERT_FALSE(text.isEmpty());
                // Accelerator marks must survive: "&Save" with one ampersand needs exactly one in
                // its translation.
                EXPECT_EQ(text.count('&'), source.count('&'));
                EXPECT_EQ(text.count('\n'), source.count('\n'));
                EXPECT_EQ(leadingBlanks(text), leadingBlanks(source));
                EXPECT_EQ(trailingBlanks(text), trailingBlanks(source));
            }
        }
    }
}

TEST_F(CataloguesTest, EnglishCataloguesLoadAndTranslateNothing)
{
    for (const QString &catalogue : kCatalogues) {
        QTranslator translator;
        ASSERT_TRUE(translator.load(":/translations/" + catalogue + "_en"));
        for (const auto &[context, source] : catalogueSources(catalogue)) {
            SCOPED_TRACE((context + ": " + source).toStdString());
            // The English files load but translate nothing, so a lookup falls back to the source
            // text.
            EXPECT_TRUE(
                translator.translate(context.toLatin1(), source.toUtf8().constData()).isEmpty());
        }
    }
}

TEST(CatalogueSources, DriverTextsAreHeldAsTheDriverWritesThem)
{
    const auto sources = catalogueSources("scannerqn");
    const auto held = [&](const QString &text) {
        return std::any_of(sources.begin(), sources.end(), [&](const test::CatalogueSource &s) {
            return s.context == "KPScannerQTModule" && s.source == text;
        });
    };
    // Matched exactly, including the doubled line breaks, under the KPScannerQTModule context.
    EXPECT_TRUE(held("To maintain the scanner's quality it needs to be calibrated periodically."
                     "\n\nPlease insert the calibration page in the scanner as shown in the "
                     "image.\n\nCaution: do not attempt to calibrate the scanner with any other "
                     "type of document(i.e. white paper or a copy of the calibration page)."));
    // The trailing line break is part of the held text.
    EXPECT_TRUE(held("An error occurred during the calibration.\n\nDisconnect the USB cable, open "
                     "the scanner, remove the page and then close the scanner.\nReconnect the USB "
                     "cable and then run the calibration utility again.\nClick on OK before "
                     "continuing.\n"));
}

} // namespace
} // namespace scanpanel
