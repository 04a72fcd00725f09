/*
 * The module as its hosts meet it: the host interfaces by Qt interface id, the answers of
 * their operations, the pictures, the help link, the page form of both constructors and the
 * catalogues' lifetime.
 */
#include <QResource>
#include <QSignalSpy>

#include "scanpanel/i18n/PanelCatalogues.h"
#include "scanpanel/module/tests/ModuleFixture.h"
#include "ui_KPScannerQTModuleConfigPanel.h"

using paneltest::ModuleTest;

// Each case names what a host may pass to qt_metacast: dotted interface ids with versions, or
// plain class names. The listed neighbouring versions, IOrvModuleScanner/1.2 and
// IOrvModuleCfgPanel/1.0, must come back null.
TEST_F(ModuleTest, AnswersItsInterfacesByQtInterfaceId)
{
    // Casting from QObject makes qobject_cast go by the interfaces the module declares, not by its
    // static type.
    QObject *object = module.get();
    EXPECT_NE(qobject_cast<IOrvModuleBase *>(object), nullptr);
    EXPECT_NE(qobject_cast<IOrvModuleScanner *>(object), nullptr);
    EXPECT_NE(qobject_cast<IOrvModuleDocPanel *>(object), nullptr);
    EXPECT_NE(qobject_cast<IOrvModuleCfgPanel *>(object), nullptr);
    const struct {
        const char *name;
        bool answered;
    } cases[] = {
        {"com.pelmora.QtPoC.IOrvModule/1.2", true},
        {"com.pelmora.QtPoC.IOrvModuleScanner/1.3", true},
        {"com.pelmora.QtPoC.IOrvModuleScanner/1.2", false},
        {"com.pelmora.QtPoC.IOrvModuleDocPanel/1.1", true},
        {"com.pelmora.QtPoC.IOrvModuleCfgPanel/1.1", true},
        {"IOrvModuleCfgPanel", true},
        {"CKPScannerQTModuleBase", true},
        {"QWidget", true},
        {"com.pelmora.QtPoC.IOrvModuleCfgPanel/1.0", false},
    };
    // A non-null result means answered, so one table holds both outcomes.
    for (const auto &c : cases)
        EXPECT_EQ(module->qt_metacast(c.name) != nullptr, c.answered) << c.name;
}

TEST_F(ModuleTest, TellsHostsWhoItIs)
{
    EXPECT_EQ(module->getModuleType(), 1);
    EXPECT_EQ(module->getSupportedModels(), QStringList {"PQMT"});
    EXPECT_EQ(module->getModelCode(), "PQMT");
    EXPECT_EQ(module->getModelName(), QString::fromUtf8("Damsur\u00ae Orbit Scanner"));
    EXPECT_EQ(module->getFontFile(), "DamsurSans-Bold.ttf");
    // run is the 30-space stretch between declarations, and the brace closes after 28 spaces. The
    // expected text is "{", 30 spaces, "background-color:", 30 spaces, the gradient, and so on,
    // then 28 spaces and "}".
    const QString run(30, ' ');
    EXPECT_EQ(module->getStyleSheet(),
              "{" + run + "background-color:" + run
                  + "qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 #E67600,stop:1 #E67600);" + run
                  + "background-repeat: no-repeat;" + run + "background-position: top left;"
                  + QString(28, ' ') + "}");
    EXPECT_TRUE(module->isAvailable());
    // The tab names do not change with the index: 0, 1 and 7 all give "&PQMT".
    for (unsigned index : {0u, 1u, 7u}) {
        EXPECT_EQ(module->getCfgPanelTabName(index), "&PQMT");
        EXPECT_EQ(module->getDocPanelTabName(index), "&PQMT");
    }
    // Only index 0 of the config panel has a page, the module's own "layoutWidget" child. The doc
    // panel, advanced and extra UIs are absent.
    EXPECT_EQ(module->getDocPanelUI(0), nullptr);
    EXPECT_EQ(module->getCfgPanelUI(1), nullptr);
    EXPECT_EQ(module->getCfgPanelUI(0), module->findChild<QWidget *>("layoutWidget"));
    EXPECT_EQ(module->getAdvancedUI(AdvancedUIID {}), nullptr);
    EXPECT_EQ(module->getExtraUI(), nullptr);
    EXPECT_EQ(module->translateString("No connection with device"), "No connection with device");
}

/* Pictures the resources lack come back null, never as a null pointer. */
TEST_F(ModuleTest, PicturesByIndex)
{
    // The expected picture is loaded from the same path. A resource the build lacks is therefore a
    // null pixmap on both sides, not a failure.
    const struct {
        unsigned index;
        const char *path;
    } cases[] = {
        {0, ":/images/PQMT.png"},         {1, ":/images/AppIcon2.png"},
        {2, ":/images/AppIcon2.png"},     {3, ":/images/QNConnector.png"},
        {4, ":/images/QNLogo.png"},       {5, ":/images/CalibratePQMT.png"},
        {6, ":/images/CleanScanner.png"}, {7, ":/images/Scanner.png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        // The test takes ownership of each returned pixmap, which is deleted at the end of its
        // round.
        const std::unique_ptr<QPixmap> picture(module->getImage(c.index));
        ASSERT_NE(picture, nullptr);
        const QPixmap expected(c.path);
        EXPECT_EQ(picture->isNull(), expected.isNull());
        EXPECT_EQ(picture->toImage(), expected.toImage());
    }
    // These checks keep the table meaningful: index 3 compares a real picture, and index 7
    // compares one the resources lack.
    EXPECT_FALSE(QPixmap(":/images/QNConnector.png").isNull());
    EXPECT_TRUE(QPixmap(":/images/Scanner.png").isNull());
}

TEST_F(ModuleTest, HelpLinkAsksTheHost)
{
    // Each emission of invokeGlobalHelpTopic is recorded as a topic and subtopic pair. The lambda
    // takes non-const references because the signal passes them that way.
    std::vector<std::pair<QString, QString>> topics;
    QObject::connect(
        module.get(), &KPScannerQTModule::invokeGlobalHelpTopic,
        [&](QString &topic, QString &subtopic) { topics.emplace_back(topic, subtopic); });
    module->slotOnLinkActivated("panel_doc_scnr_help");
    // A link other than panel_doc_scnr_help emits nothing, so exactly one pair is expected.
    module->slotOnLinkActivated("panel_doc_other");
    const std::vector<std::pair<QString, QString>> expected
        = {{"docset_scanner_panel", "Scanner_Help_CSH.htm"}};
    EXPECT_EQ(topics, expected);
}

/* The same object twice keeps its one reference and reads the page each time; no object
 * leaves the module without a HAL. */
TEST_F(ModuleTest, HALObjectHandedOver)
{
    // An empty ZBRScanner answer is enough here, because each hand-over of the object reads the
    // info document once.
    hal->answer(ZBRHAL_CC_INFO, {S_OK, paneltest::infoDocument({}), std::nullopt});
    // AddRef followed by Release reads the reference count without changing it. before is the
    // count plus the probe's own reference.
    const ULONG before = hal->AddRef();
    hal->Release();
    // Handing the same object twice raises the count by one in all (before + 1), yet
    // ZBRHAL_CC_INFO is sent twice.
    module->setModule_Instance(hal);
    module->setModule_Instance(hal);
    EXPECT_EQ(hal->AddRef(), before + 1);
    hal->Release();
    const std::vector<LONG> codes = hal->controlCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), ZBRHAL_CC_INFO), 2);
    // Null drops the module's reference, bringing the count back to before. After that
    // GetScannerInfo fails and a counter reset shows only the no-connection box.
    module->setModule_Instance(nullptr);
    EXPECT_EQ(hal->AddRef(), before);
    hal->Release();
    EXPECT_FALSE(module->GetScannerInfo());
    module->on_m_btnScnrCfgPadCtReset_clicked();
    EXPECT_EQ(boxTexts(), std::vector<QString> {"No connection with device"});
}

/* The scanning application takes the page widget and deletes it when its window goes, the
 * module living on: its later HAL and change notices find no page to fill. */
TEST_F(ModuleTest, APageWidgetTheHostDeletedIsNotFilledAgain)
{
    bind(paneltest::infoDocument({{u"SerialNumber", u"ds0a1b2c3d"}}));
    // This deletes the page as the host does. getCfgPanelUI(0) then gives null, not the deleted
    // pointer.
    delete module->getCfgPanelUI(0);
    EXPECT_EQ(module->getCfgPanelUI(0), nullptr);
    // bind cleared the calls, so a later hand-over and a change notice must leave calls() empty.
    module->setModule_Instance(hal);
    module->notifyChanged();
    EXPECT_FALSE(module->GetScannerInfo());
    EXPECT_TRUE(hal->calls().empty()) << "nothing read for a page that is gone";
    EXPECT_EQ(module->findChild<QLabel *>("m_lblScnrCfgSerNumVal"), nullptr);
}

TEST_F(ModuleTest, PluginPageHidesWhatThisScannerLacks)
{
    // The screenshot comes before any bind, so it shows the unfilled page. It also shows the
    // page's window, and isVisible below is only true once every ancestor is shown.
    screenshot("module_plugin_unbound");
    for (const char *name :
         {"m_btnScnrCfgScanHistoryFlatbedReset", "m_btnScnrCfgScanHistorySimplexReset",
          "m_btnScnrCfgScanHistoryDuplexReset", "m_btnScnrCfgMultifeedCtReset",
          "m_btnScnrCfgJamCtReset", "m_btnUpdateFirmware", "m_chkFW", "m_btnScnrCfgSleep",
          "m_btnScnrCfgWake", "m_btnScnrCfgResetDevice", "m_lblScnrCfgAboutDofsHdr",
          "m_lblScnrCfgAboutDofsVal", "m_lblScnrCfgMultifeedCtHdr", "m_lblScnrCfgMultifeedCtVal"})
        EXPECT_FALSE(child<QWidget>(name)->isVisible()) << name;
    for (const char *name :
         {"m_btnScnrCfgPadCtReset", "m_btnScnrCfgCleanedCtReset", "m_btnScnrCfgRollerCtReset",
          "m_pushButtonCalibrate", "m_spnScnrCfgPwrSave", "m_lblScnrCfgJamCtVal"})
        EXPECT_TRUE(child<QWidget>(name)->isVisible()) << name;
    // The sleep and wake buttons are hidden but still carry their tool tips.
    EXPECT_EQ(child<QWidget>("m_btnScnrCfgSleep")->toolTip(), "Set scanner to low power now");
    EXPECT_EQ(child<QWidget>("m_btnScnrCfgWake")->toolTip(), "Wake scanner from low power now");
    // A module built by the default constructor has no property-sheet page index.
    EXPECT_EQ(module->GetPageIndex(), -1);
}

// The five-argument constructor builds property-sheet pages. Index 0 builds the device form as its
// own page, while index 1 has none, reports a driver's form and keeps the sheet as its host
// widget.
TEST_F(ModuleTest, PropertySheetPagesBuildTheirOwnForm)
{
    QWidget sheet;
    KPScannerQTModule page0(nullptr, &sheet, nullptr, 0, nullptr);
    KPScannerQTModule page1(nullptr, &sheet, nullptr, 1, nullptr);
    EXPECT_EQ(page0.objectName(), "KPScannerQTModuleConfigPanel");
    EXPECT_NE(page0.getCfgPanelUI(0), nullptr);
    EXPECT_FALSE(page0.HasDriversForm());
    EXPECT_EQ(page1.getCfgPanelUI(0), nullptr);
    EXPECT_TRUE(page1.HasDriversForm());
    EXPECT_EQ(page1.GetHostWidget(), &sheet);
    EXPECT_EQ(page0.getModelCode(), "PQMT");
    // Without a HAL object GetScannerInfo fails, even though the form exists.
    EXPECT_FALSE(page0.GetScannerInfo()) << "no HAL";
}

/* Two forms are two widget sets, and each module's slots are bound to its own, once: one
 * click is one reset. */
TEST_F(ModuleTest, EachFormBindsItsOwnSlots)
{
    // A second module with its own HAL is bound first. A slot joined to the wrong form, or joined
    // twice, would then show in the counts below.
    platform::ComPtr<scanstack::test::ScriptedHAL> otherHal;
    otherHal.Attach(new scanstack::test::ScriptedHAL);
    KPScannerQTModule other;
    other.setModule_Instance(otherHal);
    bind(paneltest::infoDocument({}));
    // otherHal's calls from its binding are cleared, so only the click's calls count.
    otherHal->clearCalls();
    child<QPushButton>("m_btnScnrCfgCleanedCtReset")->click();
    const std::vector<LONG> codes = hal->controlCodes();
    // Exactly one counter reset is expected, since a slot connected twice would send two.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), ZBRHAL_CC_RESET_SCANNER_COUNTER), 1);
    EXPECT_TRUE(otherHal->calls().empty());
    EXPECT_NE(other.findChild<QWidget *>("m_btnScnrCfgCleanedCtReset"),
              child<QWidget>("m_btnScnrCfgCleanedCtReset"));
}

// setupUi on its own keeps a name the widget already has. It sets the title, the size and the spin
// box properties.
TEST(DeviceForm, KeepsANameAndHasTheTabOrder)
{
    QWidget named;
    named.setObjectName("mine");
    Ui::KPScannerQTModuleConfigPanel ui {};
    ui.setupUi(&named);
    EXPECT_EQ(named.objectName(), "mine");
    EXPECT_EQ(named.windowTitle(), "Scanner Config Panel");
    EXPECT_EQ(named.size(), QSize(514, 382));
    EXPECT_EQ(ui.m_lblScnrCfgPwrSave->buddy(), ui.m_spnScnrCfgPwrSave);
    EXPECT_EQ(ui.m_lblScnrCfgPwrOff->buddy(), ui.m_spnScnrCfgPwrOff);
    EXPECT_EQ(ui.m_spnScnrCfgPwrOff->suffix(), " minute(s)");
    EXPECT_EQ(ui.m_spnScnrCfgPwrOff->maximum(), 4320);
    EXPECT_EQ(ui.m_spnScnrCfgPwrSave->value(), 15);
    // This is the Tab order expected from the power-save spin box down to the firmware update
    // button.
    const std::vector<QWidget *> order = {
        ui.m_spnScnrCfgPwrSave,
        ui.m_btnScnrCfgTimeoutSet,
        ui.m_btnScnrCfgTimeoutReset,
        ui.m_spnScnrCfgPwrOff,
        ui.m_btnScnrCfgOffTimeoutSet,
        ui.m_btnScnrCfgOffTimeoutReset,
        ui.m_btnScnrCfgSleep,
        ui.m_btnScnrCfgWake,
        ui.m_btnScnrCfgResetDevice,
        ui.m_btnScnrCfgPadCtReset,
        ui.m_btnScnrCfgScanHistoryFlatbedReset,
        ui.m_btnScnrCfgScanHistorySimplexReset,
        ui.m_btnScnrCfgScanHistoryDuplexReset,
        ui.m_btnScnrCfgMultifeedCtReset,
        ui.m_btnScnrCfgJamCtReset,
        ui.m_chkFW,
        ui.m_btnUpdateFirmware,
    };
    // Each step follows the focus chain to the next widget that takes Tab focus and has no focus
    // proxy. Stopping on a return to order[i] bounds the walk.
    for (size_t i = 0; i + 1 < order.size(); ++i) {
        /* The next widget that takes focus by Tab; a spin box's own line edit is the box. */
        QWidget *next = order[i]->nextInFocusChain();
        while (next != order[i] && (!(next->focusPolicy() & Qt::TabFocus) || next->focusProxy()))
            next = next->nextInFocusChain();
        EXPECT_EQ(next->objectName(), order[i + 1]->objectName())
            << order[i]->objectName().toStdString();
    }
}

// The catalogues report loaded while this module lives, and unloaded once the inner scope has
// destroyed it.
TEST(ModuleCatalogues, LoadedWhileAModuleLives)
{
    scanpanel::PanelCatalogues &catalogues = scanpanel::PanelCatalogues::instance();
    {
        KPScannerQTModule module;
        EXPECT_TRUE(catalogues.loaded());
    }
    EXPECT_FALSE(catalogues.loaded());
}

/* A font the resources hold but the font database refuses is reported in the panel's
 * language, and the module is built all the same. */
TEST_F(ModuleTest, AFontThatCannotLoadIsReportedInThePanelsLanguage)
{
    // The registered resource holds a font that the font database refuses.
    ASSERT_TRUE(QResource::registerResource(BROKEN_FONT_RCC));
    // German is set before the module is rebuilt, so the warning raised during construction comes
    // from the German catalogue.
    scanpanel::PanelCatalogues::instance().setLocaleNameProvider([] { return "de_DE"; });
    // Destroying the fixture's module and clearing the boxes leaves only the box from the next
    // construction to count.
    module.reset();
    boxes.clear();
    module = std::make_unique<KPScannerQTModule>();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes[0].title, QString::fromUtf8("Fehler im Treiberoberfl\u00e4chenmodul"));
    EXPECT_EQ(boxes[0].text,
              "Die Schriftart \"Broken.ttf\" konnte nicht aus den Ressourcen geladen werden.");
    // The module keeps reporting its usual font file even though the other font failed.
    EXPECT_EQ(module->getFontFile(), "DamsurSans-Bold.ttf");
    // The module, the provider and the resource are undone here, so later tests see neither German
    // nor the broken font.
    module.reset();
    scanpanel::PanelCatalogues::instance().setLocaleNameProvider({});
    QResource::unregisterResource(BROKEN_FONT_RCC);
}
