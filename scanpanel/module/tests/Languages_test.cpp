/*
 * The device page in each of its languages, filled as a scanner fills it, for a person to look
 * at: the texts must fit their places.
 */
#include "scanpanel/i18n/PanelCatalogues.h"
#include "scanpanel/module/tests/ModuleFixture.h"
#include "tests/support/scoped_variable.h"

using paneltest::infoDocument;

namespace {

// Each test gets a fresh fixture, and the base fixture supplies hal, module, bind, child and
// screenshot. The locale provider belongs to the single PanelCatalogues instance, so the
// destructor clears it for the tests that follow, whatever this one's outcome.
class LanguagesTest : public paneltest::ModuleTest
{
protected:
    ~LanguagesTest() override { scanpanel::PanelCatalogues::instance().setLocaleNameProvider({}); }

    platform::test::ScopedVariable admin {"SCANSTACK_ADMIN", "elevated"};
};

} // namespace

TEST_F(LanguagesTest, DevicePageInEveryLanguage)
{
    // locale goes to the provider; letters name the screenshot and pick the checked languages.
    // Both Chinese locales start with zh, so cn and tw keep their screenshots apart.
    const struct {
        const char *locale;
        const char *letters;
    } cases[] = {
        {"en_US", "en"}, {"de_DE", "de"}, {"fr_FR", "fr"}, {"es_ES", "es"},
        {"it_IT", "it"}, {"pt_BR", "pt"}, {"ru_RU", "ru"}, {"tr_TR", "tr"},
        {"ko_KR", "ko"}, {"zh_CN", "cn"}, {"zh_TW", "tw"},
    };
    // One info document serves every language. It is built once because bind answers
    // ZBRHAL_CC_INFO with it on each round.
    const std::u16string info = infoDocument({{u"SerialNumber", u"ds0a1b2c3d"},
                                              {u"FirmwareVersion", u"1.00"},
                                              {u"DriverVersion", u"1, 0, 0, 0"},
                                              {u"TWAINDSVersion", u"1, 0, 0, 0"},
                                              {u"PowerSaveTimeout", u"15"},
                                              {u"PowerOffTimeout", u"0"},
                                              {u"PadScanCount", u"1234"},
                                              {u"RollerScanCount", u"56789"},
                                              {u"ClearRollerScanCount", u"321"},
                                              {u"ADFSimplexCount", u"100000"},
                                              {u"ADFDuplexCount", u"50000"},
                                              {u"ADFJamCount", u"7"},
                                              {u"FlatbedScanCount", u"4"}});
    // The supported ranges are sleep 1 to 240 with 15 current, and off 0 to 4320 with 0 current.
    // They are set once, since each new module in the loop is bound to the same hal.
    hal->answer(ZBRHAL_CC_GET_SUPPORTED,
                {S_OK,
                 paneltest::settingsDocument(u"Minimum=\"1\" Maximum=\"240\"", u"15",
                                             u"Minimum=\"0\" Maximum=\"4320\"", u"0"),
                 std::nullopt});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        const QString locale = c.locale;
        scanpanel::PanelCatalogues::instance().setLocaleNameProvider([locale] { return locale; });
        // Resetting before building leaves no module alive in between, which
        // ModuleCatalogues.LoadedWhileAModuleLives ties to unloaded catalogues. Assigning
        // make_unique directly would build the new module while the old one still lived.
        module.reset();
        module = std::make_unique<KPScannerQTModule>();
        bind(info);
        /* English is the source; German is translated whole. */
        const QString sleepLabel = child<QLabel>("m_lblScnrCfgPwrSave")->text();
        // Only English and German are checked by text. The other languages are judged from their
        // screenshots alone.
        if (std::string(c.letters) == "en") {
            EXPECT_EQ(sleepLabel, "&Sleep mode:");
        }
        if (std::string(c.letters) == "de") {
            EXPECT_NE(sleepLabel, "&Sleep mode:");
        }
        // Each new module has a new page widget, so screenshot builds a new host window. Replacing
        // the old host also deletes the page widget it owned.
        screenshot(std::string("device_page_") + c.letters);
    }
}
