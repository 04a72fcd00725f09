/*
 * Checks which resources the panel library carries, using fixed resource paths. Its own catalogues
 * exist as soon as PanelCatalogues::instance() has run. The driver-page and Qt catalogues exist
 * only between prepare() and remove(). The pictures and the bundled bold font are loaded and laid
 * out on one widget, which is shown and saved as a screenshot. Paths the library does not ship are
 * checked to be absent.
 */
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include "scanpanel/i18n/PanelCatalogues.h"
#include "tests/support/screenshots.h"

namespace scanpanel {
namespace {

// The eleven language suffixes that each catalogue family is checked for; the Qt family is checked
// without en.
const QStringList kLanguages = {"cn", "de", "en", "es", "fr", "it", "ko", "pt", "ru", "tr", "tw"};

// Each path gets its own trace, so a failing EXPECT names the resource; present chooses whether
// existence or absence is expected.
void expectPresent(const QStringList &paths, bool present)
{
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(QFile::exists(path), present);
    }
}

// Builds prefix + language + .qm for each language; for example, prefix :/translations/qt_ and de
// give :/translations/qt_de.qm.
QStringList catalogues(const QString &prefix, const QStringList &languages)
{
    QStringList paths;
    for (const QString &language : languages)
        paths << prefix + language + ".qm";
    return paths;
}

TEST(PanelResources, PicturesFontAndOwnCataloguesLiveWithTheLibrary)
{
    // Only the instance is created, without prepare(), so these catalogues must not depend on
    // prepare().
    PanelCatalogues::instance();
    expectPresent(catalogues(":/translations/scannerqn_", kLanguages), true);

    // Shown as a person sees them: each picture, and a line in the brand font.
    QWidget sheet;
    auto *layout = new QHBoxLayout(&sheet);
    const char *pictures[]
        = {":/images/PQMT.png",        ":/images/CalibratePQMT.png", ":/images/AppIcon2.png",
           ":/images/QNConnector.png", ":/images/QNLogo.png",        ":/images/Set.png",
           ":/images/Reset.png"};
    for (const char *path : pictures) {
        SCOPED_TRACE(path);
        const QPixmap picture(path);
        // The ASSERT stops the test on a picture that cannot be loaded, instead of putting an
        // empty label into the screenshot.
        ASSERT_FALSE(picture.isNull());
        auto *label = new QLabel(&sheet);
        label->setPixmap(picture);
        layout->addWidget(label);
    }
    // The set and reset pictures must be exactly 16 by 16 pixels.
    EXPECT_EQ(QPixmap(":/images/Set.png").size(), QSize(16, 16));
    EXPECT_EQ(QPixmap(":/images/Reset.png").size(), QSize(16, 16));

    const int font = QFontDatabase::addApplicationFont(":/fonts/DamsurSans-Bold.ttf");
    // addApplicationFont answers -1 when the font file cannot be loaded.
    ASSERT_NE(font, -1);
    const QStringList families = QFontDatabase::applicationFontFamilies(font);
    ASSERT_FALSE(families.isEmpty());
    auto *brand = new QLabel(QString::fromUtf8("Damsur® Orbit Scanner"), &sheet);
    brand->setFont(QFont(families.first(), 14, QFont::Bold));
    layout->addWidget(brand);
    sheet.show();
    scanstack::test::saveScreenshot(sheet, "scanpanel_i18n_pictures");
    // Removing the font by its id takes it back out of the application font database for later
    // tests.
    QFontDatabase::removeApplicationFont(font);
}

TEST(PanelResources, CatalogueCollectionIsThereWhileLoaded)
{
    PanelCatalogues &panel = PanelCatalogues::instance();
    // After prepare(): driver-page catalogues for every language, Qt's for every language but
    // English, and no qt_en.qm at all.
    panel.prepare();
    QStringList withoutEnglish = kLanguages;
    withoutEnglish.removeAll("en");
    expectPresent(catalogues(":/translations/zbrdriverconfigui_", kLanguages), true);
    expectPresent(catalogues(":/translations/qt_", withoutEnglish), true);
    expectPresent({":/translations/qt_en.qm"}, false);

    // After remove(), the driver-page catalogues are gone from the resource tree again.
    panel.remove();
    expectPresent(catalogues(":/translations/zbrdriverconfigui_", kLanguages), false);
}

TEST(PanelResources, PicturesAndCatalogueNotShippedAreAbsent)
{
    // Neither these pictures nor catalogues under the other prefix may be found.
    expectPresent({":/images/CalibrateScanner.png", ":/images/CleanScanner.png",
                   ":/images/Scanner.png", ":flatbed_translations/scannerqn_de.qm",
                   ":flatbed_translations/scannerqn_en.qm"},
                  false);
}

} // namespace
} // namespace scanpanel
