#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QString>
#include <QStringList>
#include <algorithm>

#include <gtest/gtest.h>

#include "scanpanel/i18n/PanelCatalogues.h"

namespace scanpanel {
namespace {

const QStringList kLanguages = {"cn", "de", "en", "es", "fr", "it", "ko", "pt", "ru", "tr", "tw"};

void expectPresent(const QStringList &paths, bool present)
{
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(QFile::exists(path), present);
    }
}

QStringList catalogues(const QString &prefix, const QStringList &languages)
{
    QStringList paths;
    for (const QString &language : languages)
        paths << prefix + language + ".qm";
    return paths;
}

TEST(PanelResources, PicturesFontAndOwnCataloguesLiveWithTheLibrary)
{
    PanelCatalogues::instance();
    expectPresent(catalogues(":/translations/scannerqn_", kLanguages), true);

    struct Picture {
        const char *path;
        int maxSide;
    };
    const Picture pictures[] = {
        {":/images/PQMT.png", 1000},    {":/images/CalibratePQMT.png", 1000},
        {":/images/AppIcon2.png", 256}, {":/images/QNConnector.png", 1000},
        {":/images/QNLogo.png", 1000},  {":/images/Set.png", 24},
        {":/images/Reset.png", 24},
    };
    for (const Picture &picture : pictures) {
        SCOPED_TRACE(picture.path);
        const QImage image(picture.path);
        ASSERT_FALSE(image.isNull());
        EXPECT_LE(std::max(image.width(), image.height()), picture.maxSide);
    }

    const int font = QFontDatabase::addApplicationFont(":/fonts/DamsurSans-Bold.ttf");
    ASSERT_NE(font, -1);
    EXPECT_FALSE(QFontDatabase::applicationFontFamilies(font).isEmpty());
    QFontDatabase::removeApplicationFont(font);
}

TEST(PanelResources, CatalogueCollectionIsThereWhileLoaded)
{
    PanelCatalogues &panel = PanelCatalogues::instance();
    panel.prepare();
    QStringList withoutEnglish = kLanguages;
    withoutEnglish.removeAll("en");
    expectPresent(catalogues(":/translations/zbrdriverconfigui_", kLanguages), true);
    expectPresent(catalogues(":/translations/qt_", withoutEnglish), true);
    expectPresent({":/translations/qt_en.qm"}, false);

    panel.remove();
    expectPresent(catalogues(":/translations/zbrdriverconfigui_", kLanguages), false);
}

TEST(PanelResources, PicturesAndCatalogueNotShippedAreAbsent)
{
    expectPresent({":/images/CalibrateScanner.png", ":/images/CleanScanner.png",
                   ":/images/Scanner.png", ":flatbed_translations/scannerqn_de.qm",
                   ":flatbed_translations/scannerqn_en.qm"},
                  false);
}

} // namespace
} // namespace scanpanel
