/*
 * The information part of the page: labels and counters from the information document, who
 * may reset and update, and the order of a counter reset.
 */
#include <QCheckBox>
#include <QSignalSpy>

#include "platform/kernel/processthreadsapi.h"

#include "scanpanel/module/tests/ModuleFixture.h"
#include "tests/support/scoped_variable.h"

using paneltest::infoDocument;
using paneltest::ModuleTest;

namespace {

// The values exercise the reader: a lowercase serial, a counter that is no number, a negative
// counter, and a default firmware that differs from the current one.
const paneltest::Elements kScanner = {
    {u"SerialNumber", u"ds0a1b2c3d"},
    {u"FirmwareVersion", u"1.00"},
    {u"DriverVersion", u"1, 2, 3, 4"},
    {u"DateOfManufacture", u"2016 03 01"},
    {u"TWAINDSVersion", u"2, 0, 1, 7"},
    {u"PowerSaveTimeout", u"15"},
    {u"PowerOffTimeout", u"240"},
    {u"PadScanCount", u"12"},
    {u"RollerScanCount", u"abc"},
    {u"ADFSimplexCount", u"100"},
    {u"ADFDuplexCount", u"50"},
    {u"ADFMultifeedCount", u"120"},
    {u"ADFJamCount", u"7"},
    {u"FlatbedScanCount", u"4"},
    {u"ClearRollerScanCount", u"-50"},
    {u"DefaultFirmwareVersion", u"1.10"},
};

class InfoPageTest : public ModuleTest
{
protected:
    // Every test of this fixture runs as elevated unless a case sets the variable otherwise.
    platform::test::ScopedVariable admin {"SCANSTACK_ADMIN", "elevated"};
};

} // namespace

TEST_F(InfoPageTest, LabelsShowTheDocument)
{
    // answer gives the same reply to every info request, unlike answerOnce, which serves only the
    // next request.
    hal->answer(ZBRHAL_CC_INFO, {S_OK, infoDocument(kScanner), std::nullopt});
    module->setModule_Instance(hal);
    EXPECT_TRUE(module->GetScannerInfo());
    // The serial is shown upper-cased and "abc" as 0. -50 shows as 4294967246, which is 4294967296
    // minus 50: the counter taken as an unsigned 32-bit value.
    const struct {
        const char *label;
        QString text;
    } cases[] = {
        {"m_lblScnrCfgSerNumVal", "DS0A1B2C3D"},
        {"m_lblScnrCfgFwVersionVal", "1.00"},
        {"m_lblScnrCfgDrvVersionVal", "1, 2, 3, 4"},
        {"m_lblScnrCfgTwainVersionVal", "2, 0, 1, 7"},
        {"m_lblScnrCfgAboutDofsVal", "XXXX XX XX"}, /* not in the document: left */
        {"m_lblScnrCfgPadCtVal", "12"},
        {"m_lblScnrCfgRollerCtVal", "0"},
        {"m_lblScnrCfgCleanedCtVal", "4294967246"},
        {"m_lblScnrCfgScanHistorySimplexVal", "100"},
        {"m_lblScnrCfgScanHistoryDuplexVal", "50"},
        {"m_lblScnrCfgMultifeedCtVal", "120"},
        {"m_lblScnrCfgJamCtVal", "7"},
        {"m_lblScnrCfgScanHistoryFlatbedVal", "4"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(labelText(c.label), c.text) << c.label;
    screenshot("info_page_elevated");
}

/* Without a document the labels stay as they were and the answer is false; only a failed
 * request may show a box, and none does here. */
TEST_F(InfoPageTest, NothingReadWithoutADocument)
{
    // The first document sets the serial to FIRST, the mark that each failing case must leave in
    // place.
    bind(infoDocument({{u"SerialNumber", u"first"}}));
    // The E_FAIL case carries a readable document, to show that the failing code alone rejects it.
    // The last case has S_OK but malformed XML.
    const struct {
        const char *name;
        scanstack::test::ScriptedAnswer info;
    } cases[] = {
        {"failure", {E_FAIL, infoDocument({{u"SerialNumber", u"x"}}), std::nullopt}},
        {"busy", {ZBRHAL_RC_BUSY, std::nullopt, std::nullopt}},
        {"driver failed", {ZBRHAL_RC_LLD_FAILED, std::nullopt, std::nullopt}},
        {"not a document", {S_OK, u"<ZBRScanner>", std::nullopt}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the next info answer is replaced, so each case is independent of the one before.
        hal->answerOnce(ZBRHAL_CC_INFO, c.info);
        EXPECT_FALSE(module->GetScannerInfo());
        EXPECT_EQ(labelText("m_lblScnrCfgSerNumVal"), "FIRST");
    }
    // None of the four failures produced an error box.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(InfoPageTest, ResetsAndUpdateGatedByElevation)
{
    const char *const gated[] = {"m_btnScnrCfgPadCtReset",
                                 "m_btnScnrCfgRollerCtReset",
                                 "m_btnScnrCfgScanHistorySimplexReset",
                                 "m_btnScnrCfgScanHistoryDuplexReset",
                                 "m_btnScnrCfgMultifeedCtReset",
                                 "m_btnScnrCfgJamCtReset",
                                 "m_btnScnrCfgScanHistoryFlatbedReset"};
    // Update is enabled only when elevated and the default firmware is present, non-empty and
    // different from the current 1.00. Otherwise its tip is empty when elevated and the
    // administrative one when not.
    const struct {
        const char *admin;
        const char16_t *defaultFirmware; /* null: not in the document */
        bool updateEnabled;
        QString updateTip;
        QString padTip;
    } cases[] = {
        {"elevated", u"1.10", true,
         "If the scanner's firmware version is out of date, click this button to update the "
         "scanner",
         "Reset the scan count back to 0 after the pad has been replaced"},
        {"elevated", u"1.00", false, "",
         "Reset the scan count back to 0 after the pad has been replaced"},
        {"elevated", u"", false, "",
         "Reset the scan count back to 0 after the pad has been replaced"},
        {"elevated", nullptr, false, "",
         "Reset the scan count back to 0 after the pad has been replaced"},
        {"filtered", u"1.10", false,
         "You need administrative privileges to update scanner firmware",
         "You need administrative privileges to reset this counter"},
        {"none", u"1.10", false, "You need administrative privileges to update scanner firmware",
         "You need administrative privileges to reset this counter"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.admin) + " " + (c.defaultFirmware ? "with" : "without"));
        platform::test::ScopedVariable user("SCANSTACK_ADMIN", c.admin);
        // A fresh module is built per case, after the variable is set, so the elevation in force
        // applies from construction.
        module = std::make_unique<KPScannerQTModule>();
        paneltest::Elements elements = {{u"FirmwareVersion", u"1.00"}};
        if (c.defaultFirmware)
            elements.push_back({u"DefaultFirmwareVersion", c.defaultFirmware});
        bind(infoDocument(elements));
        const bool elevated = std::string(c.admin) == "elevated";
        EXPECT_EQ(child<QWidget>("m_btnUpdateFirmware")->isEnabled(), c.updateEnabled);
        EXPECT_EQ(child<QWidget>("m_btnUpdateFirmware")->toolTip(), c.updateTip);
        EXPECT_EQ(child<QWidget>("m_chkFW")->isEnabled(), elevated);
        for (const char *name : gated)
            EXPECT_EQ(child<QWidget>(name)->isEnabled(), elevated) << name;
        EXPECT_EQ(child<QWidget>("m_btnScnrCfgPadCtReset")->toolTip(), c.padTip);
        EXPECT_EQ(child<QWidget>("m_btnScnrCfgJamCtReset")->toolTip(),
                  elevated ? "Reset the scan count to zero"
                           : "You need administrative privileges to reset this counter");
        // The cleaned-count reset is the one reset not gated: it is enabled, with the same tip, at
        // every level.
        EXPECT_TRUE(child<QWidget>("m_btnScnrCfgCleanedCtReset")->isEnabled());
        EXPECT_EQ(child<QWidget>("m_btnScnrCfgCleanedCtReset")->toolTip(),
                  "Reset the scan count back to 0 after the rollers have been cleaned");
        // Screenshots are taken only for the two non-elevated levels with a default firmware, one
        // per level.
        if (!elevated && c.defaultFirmware) {
            screenshot(std::string("info_page_") + c.admin);
        }
    }
}

TEST_F(InfoPageTest, FirmwareQuestionFollowsTheUpdaterFlag)
{
    bind(infoDocument({}));
    // The firmware question starts checked; the updater flag set to 2 and a new read uncheck it.
    EXPECT_TRUE(child<QCheckBox>("m_chkFW")->isChecked());
    module->setNotAsking(2);
    module->GetScannerInfo();
    EXPECT_FALSE(child<QCheckBox>("m_chkFW")->isChecked());
    EXPECT_TRUE(module->IsChanged()) << "the box's change marks the page";
}

/* The lock is held around the one reset; then the page is read again. */
TEST_F(InfoPageTest, CounterResetOrder)
{
    bind(infoDocument({{u"PadScanCount", u"12"}}));
    // This answer is set after bind, so the read that follows the reset shows the new count of 0.
    hal->answer(ZBRHAL_CC_INFO, {S_OK, infoDocument({{u"PadScanCount", u"0"}}), std::nullopt});
    QSignalSpy changed(module.get(), &KPScannerQTModule::moduleSettingsHaveChanged);
    child<QPushButton>("m_btnScnrCfgPadCtReset")->click();
    // Lock comes first, then the one reset control, then Unlock, then the two controls of the
    // re-read; no other device call may come between them.
    EXPECT_EQ(
        hal->trace(),
        (std::vector<std::string> {"Lock", "Control 19", "Unlock", "Control 6", "Control 4"}));
    const auto calls = hal->calls();
    // The lock is taken in the name of this process, with a wait of 5000 ms.
    EXPECT_EQ(calls[0].code, static_cast<LONG>(GetCurrentProcessId()));
    EXPECT_EQ(calls[0].timeout, 5000u);
    // The reset writes 0, as VT_UI4, to the counter's element path.
    EXPECT_EQ(calls[1].xmlIn, u"/ZBRScanner/PadScanCount");
    EXPECT_EQ(calls[1].vtIn, VT_UI4);
    EXPECT_EQ(calls[1].ulIn, 0u);
    EXPECT_EQ(labelText("m_lblScnrCfgPadCtVal"), "0");
    // Exactly one settings signal is emitted, and no box appears on success.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(InfoPageTest, CounterResetFailuresTellTheUser)
{
    bind(infoDocument({}));
    // A refused lock stops after Lock, with no reset sent. Busy gets its own text; every other
    // lock failure, and a failed unlock, get the no-connection text.
    const struct {
        const char *name;
        HRESULT lock;
        HRESULT unlock;
        std::vector<std::string> trace;
        QString text;
    } cases[] = {
        {"busy", ZBRHAL_RC_BUSY, S_OK, {"Lock"}, "The scanner is in use by another application."},
        {"lock failed", E_FAIL, S_OK, {"Lock"}, "No connection with device"},
        {"lock answered 12", ZBRHAL_RC_LLD_FAILED, S_OK, {"Lock"}, "No connection with device"},
        {"unlock failed", S_OK, 1, {"Lock", "Control 19", "Unlock"}, "No connection with device"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Calls and boxes are cleared, so each case's trace and box stand alone.
        hal->clearCalls();
        boxes.clear();
        hal->lockResult = c.lock;
        hal->unlockResult = c.unlock;
        QSignalSpy changed(module.get(), &KPScannerQTModule::moduleSettingsHaveChanged);
        module->on_m_btnScnrCfgRollerCtReset_clicked();
        EXPECT_EQ(hal->trace(), c.trace);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].title, "Error Occurred");
        EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(boxes[0].buttons, QMessageBox::Ok);
        // The settings signal is emitted once even when the reset never ran.
        EXPECT_EQ(changed.count(), 1);
    }
}
