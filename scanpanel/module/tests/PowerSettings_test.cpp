/*
 * The power part of the page: the ranges the boxes take, "Never", the coupling of the two
 * time-outs in the document sent, the failures of a Set or Reset, the lamp and the device
 * reset.
 */
#include <QSignalSpy>

#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"

#include "foundation/xmlstore/MSXML6StoreSTL.h"

#include "scanpanel/module/tests/ModuleFixture.h"

using paneltest::infoDocument;
using paneltest::ModuleTest;
using paneltest::settingsDocument;

namespace {

// A supported-settings document with a sleep range of 1 to 240 in steps of 1 at value 15 and a
// power-off range of 0 to 4320 at value 0, for the tests whose subject is not the ranges
// themselves.
const std::u16string kSupported = settingsDocument(u"Minimum=\"1\" Maximum=\"240\" Step=\"1\"",
                                                   u"15", u"Minimum=\"0\" Maximum=\"4320\"", u"0");

// The two accessors find the sleep and power-off spin boxes by object name in the bound page, so
// each call sees the module bound last.
class PowerSettingsTest : public ModuleTest
{
protected:
    QSpinBox *sleepBox() const { return child<QSpinBox>("m_spnScnrCfgPwrSave"); }
    QSpinBox *offBox() const { return child<QSpinBox>("m_spnScnrCfgPwrOff"); }

    void bindWith(const std::u16string &supported, const paneltest::Elements &info)
    {
        // The supported document is scripted before bind because the box ranges asserted after
        // binding come from it, while the info elements decide which time-outs the scanner
        // reports.
        hal->answer(ZBRHAL_CC_GET_SUPPORTED, {S_OK, supported, std::nullopt});
        bind(infoDocument(info));
    }

    /* The sleep and power-off values of the one document sent with code 8. */
    std::pair<std::u16string, std::u16string> sentValues() const
    {
        // Gathers the input XML of every Control call with the set-current code; a call without
        // XML counts as an empty string, so the count still shows how many Sets went out.
        std::vector<std::u16string> sent;
        for (const auto &call : hal->calls())
            if (call.method == "Control" && call.code == ZBRHAL_CC_SET_CURRENT)
                sent.push_back(call.xmlIn.value_or(u""));
        // Exactly one Set is expected; with none or several the pair stays empty, so the caller's
        // comparison fails as well.
        EXPECT_EQ(sent.size(), 1u);
        MSXML6StoreSTL store;
        std::pair<std::u16string, std::u16string> values;
        // The two paths begin with "//", so the values are found wherever the elements sit in the
        // sent document.
        if (sent.size() == 1 && store.LoadXML(sent[0].c_str()) && store.MoveToRoot()) {
            store.GetTextAt(u"//SleepTimeout/Range/Value", values.first);
            store.GetTextAt(u"//OffTimeout/Range/Value", values.second);
        }
        return values;
    }
};

} // namespace

/* 0 is "Never" at the lowest position (14); the shortest real time-out is 15 minutes. */
TEST_F(PowerSettingsTest, PowerOffRangeFromTheSupportedDocument)
{
    // A null attributes pointer gives a document with no power-off range node at all; the last
    // case shows the box then keeps 0 as its lowest value and shows "0 minute(s)" rather than
    // "Never".
    const struct {
        const char16_t *attributes; /* null: no range node */
        int minimum;
        int maximum;
        QString text;
    } cases[] = {
        {u"Minimum=\"0\" Maximum=\"4320\" Step=\"15\"", 14, 4320, "Never"},
        {u"Maximum=\"480\"", 14, 480, "Never"},
        {u"Minimum=\"5\"", 15, 4320, "15 minute(s)"},
        {u"Minimum=\"15\"", 15, 4320, "15 minute(s)"},
        {u"Minimum=\"20\"", 20, 4320, "20 minute(s)"},
        {nullptr, 0, 4320, "0 minute(s)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.minimum);
        // A fresh module per case, so no range from the previous bind carries over before bindWith
        // binds it.
        module = std::make_unique<KPScannerQTModule>();
        const std::u16string supported = c.attributes
            ? settingsDocument(nullptr, nullptr, c.attributes, u"0")
            : settingsDocument(nullptr, nullptr, nullptr, nullptr);
        // The info reports both time-outs, so the power-off box is enabled; its value 0 puts it at
        // the lowest position.
        bindWith(supported, {{u"PowerSaveTimeout", u"15"}, {u"PowerOffTimeout", u"0"}});
        EXPECT_EQ(offBox()->minimum(), c.minimum);
        EXPECT_EQ(offBox()->maximum(), c.maximum);
        EXPECT_EQ(offBox()->text(), c.text);
        EXPECT_TRUE(offBox()->isEnabled());
        if (c.text == "Never") {
            screenshot("power_off_never");
        }
    }
}

TEST_F(PowerSettingsTest, SleepRangeAndValue)
{
    // The info's sleep value is not a number, so the box keeps 15, the sleep value given in the
    // supported document, as the "no number" message states.
    bindWith(settingsDocument(u"Minimum=\"0\" Maximum=\"90\" Step=\"5\"", u"15", nullptr, nullptr),
             {{u"PowerSaveTimeout", u"soon"}});
    EXPECT_EQ(sleepBox()->minimum(), 0);
    EXPECT_EQ(sleepBox()->maximum(), 90);
    EXPECT_EQ(sleepBox()->singleStep(), 5);
    EXPECT_EQ(sleepBox()->value(), 15) << "no number";
    // Unlike the power-off box, the sleep box shows "Never" at 0 itself, its range minimum here.
    sleepBox()->setValue(0);
    EXPECT_EQ(sleepBox()->text(), "Never");
    EXPECT_EQ(sleepBox()->toolTip(),
              "Input the number of minutes you want the scanner to wait "
              "before it goes into sleep mode");
}

TEST_F(PowerSettingsTest, TimeoutsTheScannerLacks)
{
    // The info names neither time-out: the sleep controls stay shown but disabled, with tooltips
    // that say why, while every power-off control is hidden.
    bindWith(kSupported, {});
    screenshot("power_lacking");
    for (const char *name : {"m_lblScnrCfgPwrSave", "m_spnScnrCfgPwrSave", "m_btnScnrCfgTimeoutSet",
                             "m_btnScnrCfgTimeoutReset"})
        EXPECT_FALSE(child<QWidget>(name)->isEnabled()) << name;
    EXPECT_EQ(sleepBox()->toolTip(), "This value cannot be adjusted");
    EXPECT_EQ(child<QWidget>("m_btnScnrCfgTimeoutSet")->toolTip(), "This value cannot be set");
    EXPECT_EQ(child<QWidget>("m_btnScnrCfgTimeoutReset")->toolTip(), "This value cannot be reset");
    for (const char *name : {"m_lblScnrCfgPwrOff", "m_spnScnrCfgPwrOff",
                             "m_btnScnrCfgOffTimeoutSet", "m_btnScnrCfgOffTimeoutReset"})
        EXPECT_FALSE(child<QWidget>(name)->isVisible()) << name;
}

TEST_F(PowerSettingsTest, PowerOffForbiddenOnThisMachine)
{
    // The machine-wide DisablePowerOff value is written before binding, since these assertions
    // show it taking effect during bind; UniqueHkey closes the handle at scope end.
    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Pelmora", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &created, nullptr),
              ERROR_SUCCESS);
    const platform::UniqueHkey key(created);
    const DWORD one = 1;
    RegSetValueExW(key.get(), u"DisablePowerOff", 0, REG_DWORD,
                   reinterpret_cast<const BYTE *>(&one), sizeof(one));
    bindWith(kSupported, {{u"PowerSaveTimeout", u"15"}, {u"PowerOffTimeout", u"240"}});
    // The tree is deleted right after bind, so the later assertions show the state bind left and
    // no other test meets the key.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\Pelmora");
    // The info reports 240, yet the forbidden power-off box shows 0 and is disabled.
    EXPECT_EQ(offBox()->value(), 0);
    EXPECT_FALSE(offBox()->isEnabled());
    EXPECT_FALSE(child<QWidget>("m_btnScnrCfgOffTimeoutSet")->isEnabled());
    EXPECT_EQ(offBox()->toolTip(), "This value cannot be adjusted");
    screenshot("power_off_forbidden");
}

/* The power-off time-out never stays below the sleep time-out; 0 ("Never") is no limit. */
TEST_F(PowerSettingsTest, SetCouplesTheTwoTimeouts)
{
    // powerOff picks the box and its Set button; sleepBefore and offBefore fill the
    // current-settings document answered once; sleepSent and offSent are the values expected in
    // the one document sent.
    const struct {
        const char *name;
        bool powerOff; /* which Set */
        int value;
        const char16_t *sleepBefore;
        const char16_t *offBefore;
        std::u16string sleepSent;
        std::u16string offSent;
    } cases[] = {
        {"sleep above power off", false, 60, u"15", u"30", u"60", u"60"},
        {"sleep with power off never", false, 60, u"15", u"0", u"60", u"0"},
        {"sleep below power off", false, 10, u"15", u"30", u"10", u"30"},
        {"power off below sleep", true, 20, u"30", u"240", u"20", u"20"},
        {"power off never", true, 14, u"30", u"240", u"30", u"0"},
        {"power off above sleep", true, 45, u"30", u"240", u"30", u"45"},
        {"power off with a sleep value that is no number", true, 20, u"?", u"240", u"20", u"20"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case binds again before scripting its own current-settings answer, which the Set
        // reads before it sends the changed document.
        hal->answer(ZBRHAL_CC_GET_SUPPORTED, {S_OK, kSupported, std::nullopt});
        bind(infoDocument({{u"PowerSaveTimeout", u"15"}, {u"PowerOffTimeout", u"0"}}));
        hal->answerOnce(
            ZBRHAL_CC_GET_CURRENT,
            {S_OK,
             settingsDocument(u"Default=\"15\"", c.sleepBefore, u"Default=\"0\"", c.offBefore),
             std::nullopt});
        (c.powerOff ? offBox() : sleepBox())->setValue(c.value);
        // The spy is made after setValue and before the click, so its single signal is the Set's
        // own.
        QSignalSpy changed(module.get(), &KPScannerQTModule::moduleSettingsHaveChanged);
        child<QPushButton>(c.powerOff ? "m_btnScnrCfgOffTimeoutSet" : "m_btnScnrCfgTimeoutSet")
            ->click();
        EXPECT_EQ(sentValues(), std::make_pair(c.sleepSent, c.offSent));
        // On success no message box appears, and the last control code is the info request,
        // showing the page reads the device again.
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(hal->controlCodes().back(), ZBRHAL_CC_INFO) << "read again";
    }
}

TEST_F(PowerSettingsTest, SetFailuresTellTheUser)
{
    // current is the scripted answer to the current-settings request and set the result of the
    // Set. A busy result in either step gives the "in use" text; any other failure, including a
    // current document with no sleep node, gives "No connection with device".
    const struct {
        const char *name;
        scanstack::test::ScriptedAnswer current;
        HRESULT set;
        QString text;
    } cases[] = {
        {"busy fetching",
         {ZBRHAL_RC_BUSY, std::nullopt, std::nullopt},
         S_OK,
         "The scanner is in use by another application."},
        {"busy setting",
         {S_OK, settingsDocument(u"", u"15", u"", u"0"), std::nullopt},
         ZBRHAL_RC_BUSY,
         "The scanner is in use by another application."},
        {"fetch failed", {E_FAIL, std::nullopt, std::nullopt}, S_OK, "No connection with device"},
        {"no place for the value",
         {S_OK, settingsDocument(nullptr, nullptr, u"", u"0"), std::nullopt},
         S_OK,
         "No connection with device"},
        {"set failed",
         {S_OK, settingsDocument(u"", u"15", u"", u"0"), std::nullopt},
         E_FAIL,
         "No connection with device"},
    };
    // Bound once; each case clears the message boxes and recorded calls, so boxTexts and
    // controlCodes show that case alone.
    bindWith(kSupported, {{u"PowerSaveTimeout", u"15"}, {u"PowerOffTimeout", u"0"}});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        hal->clearCalls();
        hal->answer(ZBRHAL_CC_GET_CURRENT, c.current);
        hal->answer(ZBRHAL_CC_SET_CURRENT, {c.set, std::nullopt, std::nullopt});
        // A value other than the device's 15, so the last assertion can show the failed Set leaves
        // the user's entry in the box.
        sleepBox()->setValue(42);
        QSignalSpy changed(module.get(), &KPScannerQTModule::moduleSettingsHaveChanged);
        module->on_m_btnScnrCfgTimeoutSet_clicked();
        EXPECT_EQ(boxTexts(), std::vector<QString> {c.text});
        // The change signal comes once even when the Set fails.
        EXPECT_EQ(changed.count(), 1);
        EXPECT_TRUE(child<QWidget>("m_btnScnrCfgTimeoutSet")->isEnabled());
        EXPECT_EQ(sleepBox()->value(), 42) << "the user's value stays";
        // After a failure the info is not requested again.
        EXPECT_NE(hal->controlCodes().back(), ZBRHAL_CC_INFO) << "not read again";
    }
}

TEST_F(PowerSettingsTest, ResetSendsTheDeviceDefault)
{
    bindWith(kSupported, {{u"PowerSaveTimeout", u"15"}, {u"PowerOffTimeout", u"240"}});
    // Reset takes the Default attributes of the current document: resetting power-off sends its
    // default 0 and keeps sleep at 15.
    const std::u16string current
        = settingsDocument(u"Default=\"15\"", u"15", u"Default=\"0\"", u"240");
    hal->answer(ZBRHAL_CC_GET_CURRENT, {S_OK, current, std::nullopt});
    module->on_m_btnScnrCfgOffTimeoutReset_clicked();
    EXPECT_EQ(sentValues(), std::make_pair(std::u16string(u"15"), std::u16string(u"0")));
    EXPECT_TRUE(boxes.empty());

    hal->clearCalls();
    // With empty attributes there is no Default, so the sleep Reset stops after the
    // current-settings request, sends no Set and shows the connection message.
    hal->answer(ZBRHAL_CC_GET_CURRENT,
                {S_OK, settingsDocument(u"", u"15", u"", u"240"), std::nullopt});
    QSignalSpy changed(module.get(), &KPScannerQTModule::moduleSettingsHaveChanged);
    module->on_m_btnScnrCfgTimeoutReset_clicked();
    EXPECT_EQ(boxTexts(), std::vector<QString> {"No connection with device"});
    EXPECT_EQ(hal->controlCodes(), std::vector<LONG> {ZBRHAL_CC_GET_CURRENT});
    // One change signal is still sent, and the Reset button stays enabled for another try.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(child<QWidget>("m_btnScnrCfgTimeoutReset")->isEnabled());
}

TEST_F(PowerSettingsTest, LampAndDeviceResetHoldTheLockForOneRequest)
{
    bind(infoDocument({}));
    QSignalSpy changed(module.get(), &KPScannerQTModule::moduleSettingsHaveChanged);
    module->on_m_btnScnrCfgWake_clicked();
    module->on_m_btnScnrCfgSleep_clicked();
    // Wake and Sleep each hold the lock for exactly one control request; calls 1 and 4 are those
    // requests, addressing the Lamp1 item as an unsigned 32-bit value, 1 to wake and 0 to sleep.
    EXPECT_EQ(hal->trace(),
              (std::vector<std::string> {"Lock", "Control 18", "Unlock", "Lock", "Control 18",
                                         "Unlock"}));
    EXPECT_EQ(hal->calls()[1].xmlIn, u"//Item[@ID='Lamp1']");
    EXPECT_EQ(hal->calls()[1].vtIn, VT_UI4);
    EXPECT_EQ(hal->calls()[1].ulIn, 1u);
    EXPECT_EQ(hal->calls()[4].ulIn, 0u);

    hal->clearCalls();
    module->on_m_btnScnrCfgResetDevice_clicked();
    // The device reset sends its request inside the lock, then two more control codes after
    // Unlock; by then the spy has counted one change signal for each of the three actions.
    EXPECT_EQ(
        hal->trace(),
        (std::vector<std::string> {"Lock", "Control 10", "Unlock", "Control 6", "Control 4"}));
    EXPECT_EQ(changed.count(), 3);

    hal->clearCalls();
    // One failing control request: the page shows the connection message and Unlock is still the
    // last call, so the lock is released on failure too.
    hal->answerOnce(ZBRHAL_CC_EXEC_CONTROL, {E_FAIL, std::nullopt, std::nullopt});
    module->Lamp(true);
    EXPECT_EQ(boxTexts(), std::vector<QString> {"No connection with device"});
    EXPECT_EQ(hal->trace().back(), "Unlock");
}

TEST_F(PowerSettingsTest, PaperweightChoiceSent)
{
    // The supported document offers the Paperweight choice as an enum of On and Off.
    hal->answer(ZBRHAL_CC_GET_SUPPORTED,
                {S_OK,
                 u"<Scanner><Paperweight><Enum><Value>On</Value><Value>Off</Value></Enum>"
                 u"</Paperweight></Scanner>",
                 std::nullopt});
    bind(infoDocument({}));
    module->on_m_chkScnrDocPaperweight_toggled(true);
    ASSERT_EQ(hal->controlCodes().back(), ZBRHAL_CC_SET_CURRENT);
    // Toggling on sends that enum back with every value marked: On as current, Off as not.
    EXPECT_EQ(hal->calls().back().xmlIn,
              u"<Scanner><Paperweight><Enum><Value IsCurrent=\"true\">On</Value>"
              u"<Value IsCurrent=\"false\">Off</Value></Enum></Paperweight></Scanner>");
}
