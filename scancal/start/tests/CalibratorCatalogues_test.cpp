/*
 * The catalogues compiled into the tool: both for every language the tool chooses (the
 * toolkit's but for English), German in use while installed and gone with its translator.
 */
#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include "scancal/start/CalibratorCatalogues.h"

namespace {

TEST(CalibratorCatalogues, EveryLanguageOfTheToolHasItsCatalogues)
{
    for (const char *language :
         {"cn", "de", "en", "es", "fr", "it", "ko", "pt", "ru", "tr", "tw"}) {
        QTranslator toolkit;
        QTranslator tool;
        scancal::InstallCatalogues(QString::fromLatin1(language), toolkit, tool);
        EXPECT_EQ(toolkit.filePath().isEmpty(), QLatin1String(language) == QLatin1String("en"))
            << language;
        EXPECT_FALSE(tool.filePath().isEmpty()) << language;
    }
}

TEST(CalibratorCatalogues, GermanTextsWhileInstalled)
{
    {
        QTranslator toolkit;
        QTranslator tool;
        scancal::InstallCatalogues(QStringLiteral("de"), toolkit, tool);
        EXPECT_EQ(QCoreApplication::translate("ZBRScannerCalibrator", "Close"),
                  QStringLiteral("Schließen"));
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"),
                  QStringLiteral("Abbrechen"));
    }
    EXPECT_EQ(QCoreApplication::translate("ZBRScannerCalibrator", "Close"),
              QStringLiteral("Close"));
}

} // namespace
