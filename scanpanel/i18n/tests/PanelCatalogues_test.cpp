/*
 * Checks the panel's translators through the application's own translate call. Probes with known
 * German results cover each context and Qt's own catalogue. The tests also cover per-locale choice
 * of page and Qt catalogues, removal and reinstallation, the count of language-change events, and
 * that the locale is read only by the first prepare. The fixture's tear-down removes the
 * translators after each test.
 */
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <string>

#include <gtest/gtest.h>

#include "scanpanel/i18n/tests/CataloguesTest.h"

namespace scanpanel {
namespace {

std::string tr(const char *context, const char *text)
{
    return QCoreApplication::translate(context, text).toStdString();
}

class PanelCataloguesTest : public CataloguesTest
{
};

// One text of each catalogue and context, and Qt's own.
struct Probe {
    const char *context;
    const char *source;
    const char *german;
};
// The QPlatformTheme probe comes from Qt's own catalogue; the others come from the panel's.
const Probe kProbes[] = {
    {"KPScannerQTModule", "Set scanner to low power now",
     "Scanner jetzt in den Energiesparmodus versetzen"},
    {"KPScannerQTModuleConfigPanel", "Firmware version:", "Firmware-Version:"},
    {"Global", "Device settings", "Geräteeinstellungen"},
    {"DriversConfig", "Lock settings", "Einstellungen sperren"},
    {"CKPScannerQTModuleBase", "Default settings", "Standardeinstellungen"},
    {"QPlatformTheme", "&Yes", "&Ja"},
};

void expectGerman(bool german)
{
    for (const Probe &probe : kProbes) {
        SCOPED_TRACE(std::string(probe.context) + ": " + probe.source);
        // With german false, every probe must come back as its source text.
        EXPECT_EQ(tr(probe.context, probe.source), german ? probe.german : probe.source);
    }
}

TEST_F(PanelCataloguesTest, GermanLocaleTranslatesEveryContext)
{
    prepareFor("de_DE");
    EXPECT_TRUE(catalogues.loaded());
    expectGerman(true);
}

TEST_F(PanelCataloguesTest, EachLocaleGetsItsLanguagesCataloguesAndQts)
{
    struct Case {
        const char *localeName;
        const char *pageName;
        const char *save;
    };
    // zh_HK and zh_TW get the traditional script; zh_SG, like zh_CN, gets the simplified one.
    const Case cases[] = {
        {"pt_BR", "Configurações do dispositivo", "Salvar"},
        {"zh_HK", "裝置設定", "儲存"},
        {"zh_TW", "裝置設定", "儲存"},
        {"zh_SG", "设备设置", "保存"},
        {"zh_CN", "设备设置", "保存"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.localeName);
        prepareFor(c.localeName);
        EXPECT_EQ(tr("Global", "Device settings"), c.pageName);
        EXPECT_EQ(tr("QPlatformTheme", "Save"), c.save);
        catalogues.remove();
    }
}

TEST_F(PanelCataloguesTest, LanguageWithoutCataloguesLeavesEnglish)
{
    prepareFor("ja_JP");
    EXPECT_TRUE(catalogues.loaded());
    expectGerman(false);
}

TEST_F(PanelCataloguesTest, RemovalTakesOutEveryTranslatorAndPreparationRestoresThem)
{
    prepareFor("de_DE");
    catalogues.remove();
    EXPECT_FALSE(catalogues.loaded());
    expectGerman(false);
    // Qt's catalogue is gone from the resources once collection B is unregistered, while the
    // page's catalogue in collection A stays.
    EXPECT_FALSE(QFile::exists(":/translations/qt_de.qm"));
    EXPECT_TRUE(QFile::exists(":/translations/scannerqn_de.qm"));

    prepareFor("de_DE");
    expectGerman(true);
}

// Each install and each removal of a translator tells the application of a language change.
class LanguageChanges : public QObject
{
public:
    LanguageChanges() { QCoreApplication::instance()->installEventFilter(this); }
    ~LanguageChanges() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Only counts; returning false lets every event go on to its receiver.
        count += event->type() == QEvent::LanguageChange;
        return false;
    }
};

TEST_F(PanelCataloguesTest, InstallsEachCatalogueFoundOnceAndRemovesWhatItInstalled)
{
    LanguageChanges changes;
    prepareFor("de_DE");
    EXPECT_EQ(changes.count, 3) << "the page's, the driver pages' and Qt's; no flatbed one";
    prepareFor("de_DE");
    // A second prepare while loaded installs nothing more.
    EXPECT_EQ(changes.count, 3);
    catalogues.remove();
    // Removal sends one event per translator it installed: three.
    EXPECT_EQ(changes.count, 6);
    catalogues.remove();
    // A second removal finds nothing installed and sends nothing.
    EXPECT_EQ(changes.count, 6);
    expectGerman(false);

    prepareFor("ja_JP");
    // ja has no catalogues, so nothing is installed and no event is sent.
    EXPECT_EQ(changes.count, 6);
}

TEST_F(PanelCataloguesTest, LanguageIsReadOnlyWhenTheCataloguesLoad)
{
    prepareFor("de_DE");
    // Ignored, because the catalogues are already loaded; German stays until a removal.
    prepareFor("ja_JP");
    expectGerman(true);
}

} // namespace
} // namespace scanpanel
