/*
 * The driver settings page (property-sheet page 1) over HWProps.ini, preset files and a
 * scripted HAL in a world of the test's own; its message boxes answered by the test.
 */
#include <QCheckBox>
#include <QComboBox>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text/utf.h"
#include "platform/world/profile.h"

#include "interfaces/hal/ZBRHALCodes.h"

#include "foundation/qtui/MessageBox.h"

#include "scanpanel/base/tests/TestPanel.h"
#include "scanpanel/tests/support/PanelDevice.h"
#include "scanpanel/tests/support/PresetXml.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/screenshots.h"

namespace {

namespace fs = std::filesystem;
using foundation::qtui::MessageBoxRequest;
using platform::test::ScopedVariable;
using scanpanel::test::kPresetXml;
using scanpanel::test::PanelDevice;

// Supported document with one sensor of Type Media; with it the auto transfer box is shown and
// enabled.
const char16_t kMediaSensor[]
    = u"<Scanner><Sensors><List><Item Name=\"Sensor\" Type=\"Media\"/></List></Sensors></Scanner>";
// Supported document with an empty sensor list, so only a combined device offers auto transfer.
const char16_t kNoSensor[] = u"<Scanner><Sensors><List/></Sensors></Scanner>";

class DriverSettingsTest : public ::testing::Test
{
protected:
    // Records every box the panel would show and answers from answers_ in order. With nothing
    // queued it answers Yes when Yes is offered and Ok otherwise, so questions the test did not
    // script go ahead.
    void SetUp() override
    {
        foundation::qtui::setMessageBoxHook([this](QWidget *, const MessageBoxRequest &request) {
            boxes_.push_back(request);
            if (answers_.empty())
                return request.buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes
                                                                  : QMessageBox::Ok;
            const QMessageBox::StandardButton answer = answers_.front();
            answers_.pop_front();
            return answer;
        });
        // The preset folder is made up front so writePreset can write into it;
        // MissingPresetFolderIsCreated removes it again.
        fs::create_directories(presets_);
    }
    // An empty hook removes the lambda, which captures this fixture, so later tests do not call
    // into a destroyed object.
    void TearDown() override { foundation::qtui::setMessageBoxHook({}); }

    /* Page 1 as the property sheet makes it: the panel, the device, the HAL, the load. */
    std::unique_ptr<TestPanel> page()
    {
        // Page index 1, with the changed callback and this fixture as its context. The GUID and
        // HAL are set before LoadDriverSettings because the load's auto transfer choice depends on
        // both the device key and the HAL's supported document.
        auto created = std::make_unique<TestPanel>(nullptr, nullptr, this, 1, &changed);
        QString clsid = PanelDevice::clsid();
        created->setGuid(clsid);
        created->setHAL(&device_.hal());
        created->LoadDriverSettings();
        return created;
    }

    // Static so it can be passed as a plain function pointer; self is the fixture handed to the
    // constructor, and the int is ignored.
    static void changed(void *self, int) { ++static_cast<DriverSettingsTest *>(self)->changes_; }

    static QCheckBox *box(TestPanel &module, const char *name)
    {
        // Finds the child by objectName and returns null when no child has that name; the tests
        // dereference the result directly.
        return module.findChild<QCheckBox *>(name);
    }
    static QComboBox *profiles(TestPanel &module)
    {
        return module.findChild<QComboBox *>("m_cbxDriversProfile");
    }
    static QStringList items(QComboBox &combo)
    {
        QStringList texts;
        for (int i = 0; i < combo.count(); ++i)
            texts.append(combo.itemText(i));
        return texts;
    }

    static void writeIni(const std::string &text)
    {
        // Truncating binary write; the "no file" case writes an empty string, so the file exists
        // but is empty.
        std::ofstream(PanelDevice::hwProps(), std::ios::binary) << text;
    }
    /* HWProps.ini as written: UTF-16LE after its byte-order mark. */
    static std::u16string savedIni()
    {
        std::ifstream in(PanelDevice::hwProps(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // Bytes without the FF FE mark are returned as UTF-8 text behind a visible prefix, so a
        // failed equality shows why it failed.
        if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0)
            return u"(no byte-order mark) " + platform::toUtf16(bytes);
        std::u16string text;
        // Builds each char16_t from a little-endian byte pair, so bytes 5B 00 give u'['. A
        // trailing odd byte is dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i])
                                          | static_cast<unsigned char>(bytes[i + 1]) << 8);
        return text;
    }

    // Defaults to the shared preset XML; only .xml files appear in the profile list, as notes.txt
    // shows.
    void writePreset(const std::string &name, const std::string &content = kPresetXml)
    {
        std::ofstream(presets_ / name, std::ios::binary) << content;
    }

    // Only the texts, in the order the boxes were requested.
    std::vector<QString> boxTexts() const
    {
        std::vector<QString> texts;
        for (const MessageBoxRequest &request : boxes_)
            texts.push_back(request.text);
        return texts;
    }

    PanelDevice device_;
    // Every page in this fixture is built with SCANSTACK_ADMIN set to elevated.
    ScopedVariable admin_ {"SCANSTACK_ADMIN", "elevated"};
    // Members are initialised in declaration order: device_ must come before dataHome_, and
    // dataHome_ before data_ and presets_, because each is built from the one before.
    const fs::path dataHome_ = device_.world() / "data";
    ScopedVariable data_ {"XDG_DATA_HOME", dataHome_.c_str()};
    // The folder where the page lists presets and creates them when missing: under the data home,
    // by model name.
    const fs::path presets_ = dataHome_ / "Pelmora" / "TWAIN" / "PQMT";
    std::vector<MessageBoxRequest> boxes_;
    std::deque<QMessageBox::StandardButton> answers_;
    int changes_ = 0;
};

// Compared exactly with the texts the hook records.
const QString kWia1Question = "This will change WIA driver behaviour. Do you want to continue?";
const QString kPowerCycle = "Power cycle the scanner and click OK.";

TEST_F(DriverSettingsTest, LoadTicksTheBoxesAndPicksThePreset)
{
    // LastUsedFlatbed.xml and notes.txt are both left out of the list, so Office is the only file
    // that joins the two fixed entries.
    writePreset("Office.xml");
    writePreset("LastUsedFlatbed.xml");
    writePreset("notes.txt", "no preset");
    // "_" loads as Default settings and "@Last@used@" as Last used settings. An empty file, or a
    // name that no preset file provides, falls back to Last used settings.
    const struct {
        const char *what;
        std::string ini;
        QString current;
    } cases[] = {
        {"no file", "", "Last used settings"},
        {"the default settings", "[TWAIN]\nDriversProfile=_\n", "Default settings"},
        {"the last used settings", "[TWAIN]\nDriversProfile=@Last@used@\n", "Last used settings"},
        {"a preset", "[TWAIN]\nDriversProfile=Office\n", "Office"},
        {"a preset no file provides", "[TWAIN]\nDriversProfile=Gone\n", "Last used settings"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rewrites the file and builds a fresh page, because reading happens only in
        // page().
        writeIni(c.ini);
        std::unique_ptr<TestPanel> module = page();
        EXPECT_EQ(items(*profiles(*module)),
                  QStringList({"Default settings", "Last used settings", "Office"}));
        EXPECT_EQ(profiles(*module)->currentText(), c.current);
    }

    // TWAIN_Topmost=7 shows that any non-zero value ticks a box. DriversSettingsLock=0 leaves that
    // box clear, and the absent DEFAULT_WIA_UI key leaves its box clear too.
    writeIni("[TWAIN]\nEMULATE_WIA_1_0=1\nTWAIN_AutoClose=1\nTWAIN_Topmost=7\n"
             "DriversSettingsLock=0\nTWAIN_Seq_Unsupport=1\n");
    std::unique_ptr<TestPanel> module = page();
    EXPECT_TRUE(box(*module, "m_chkDriversWIA1")->isChecked());
    EXPECT_TRUE(box(*module, "m_chkDriversTWAINAutoClose")->isChecked());
    EXPECT_TRUE(box(*module, "m_chkDriversTWAINTopmost")->isChecked());
    EXPECT_TRUE(box(*module, "m_chkDriversTWAINUnsupportedErr")->isChecked());
    EXPECT_FALSE(box(*module, "m_chkDriversLock")->isChecked());
    EXPECT_FALSE(box(*module, "m_chkDriversDefaultWIAUI")->isChecked());
    // The WIA 1.0 question is asked only for a change made after the load, not when the load ticks
    // the box.
    EXPECT_TRUE(boxes_.empty()) << "loading a ticked WIA 1.0 box asks nothing";
    EXPECT_TRUE(fs::is_directory(presets_));
}

TEST_F(DriverSettingsTest, MissingPresetFolderIsCreated)
{
    fs::remove_all(presets_);
    std::unique_ptr<TestPanel> module = page();
    EXPECT_TRUE(fs::is_directory(presets_));
    // With the folder just created and empty, only the two fixed entries are listed.
    EXPECT_EQ(profiles(*module)->count(), 2);
}

/* The save writes the thirteen keys in their order into a new file after its byte-order
 * mark; the preset names its choice. */
TEST_F(DriverSettingsTest, SaveWritesTheKeysInOrder)
{
    writePreset("Office.xml");
    std::unique_ptr<TestPanel> module = page();
    // Four boxes are ticked so the expected file holds both 1 and 0 values.
    for (const char *name : {"m_chkDriversWIA1", "m_chkDriversTWAINAutoXfer",
                             "m_chkDriversTWAINEndUserCompression", "m_chkDriversLock"})
        box(*module, name)->setChecked(true);
    profiles(*module)->setCurrentText("Office");
    // Ticking WIA 1.0 asked its question, which the hook answered Yes by default; clearing the
    // record leaves only what the save itself shows.
    boxes_.clear();
    // The save reports 1 here.
    EXPECT_EQ(module->SaveDriverSettings(), 1);
    // The keys appear in a fixed order with CRLF line ends, DriversProfile last; each box is
    // written as 1 or 0.
    EXPECT_EQ(savedIni(),
              u"[TWAIN]\r\n"
              u"EMULATE_WIA_1_0=1\r\n"
              u"DEFAULT_WIA_UI=0\r\n"
              u"TWAIN_AutoXfer=1\r\n"
              u"TWAIN_AutoClose=0\r\n"
              u"TWAIN_ForceUILess=0\r\n"
              u"TWAIN_ProfileOverrides=0\r\n"
              u"TWAIN_EndUserCompression=1\r\n"
              u"TWAIN_RememberCompression=0\r\n"
              u"TWAIN_FailOpenNotPresent=0\r\n"
              u"TWAIN_Topmost=0\r\n"
              u"DriversSettingsLock=1\r\n"
              u"TWAIN_Seq_Unsupport=0\r\n"
              u"DriversProfile=Office\r\n");

    const struct {
        QString choice;
        const char16_t *written;
    } choices[] = {{"Default settings", u"_"}, {"Last used settings", u"@Last@used@"}};
    // The two fixed entries are written as their tokens, the same ones the load maps back.
    for (const auto &c : choices) {
        profiles(*module)->setCurrentText(c.choice);
        module->SaveDriverSettings();
        // GetPrivateProfileStringW takes the buffer size in characters, so this is 64 char16_t.
        char16_t value[64] = {};
        GetPrivateProfileStringW(u"TWAIN", u"DriversProfile", u"", value, 64,
                                 platform::toUtf16(PanelDevice::hwProps().string()).c_str());
        EXPECT_EQ(std::u16string(value), c.written);
    }
}

/* A preset file name is the user's: one with line breaks is not written, and cannot add
 * a section the HAL service reads. */
TEST_F(DriverSettingsTest, PresetNameCannotAddKeys)
{
    // A file name with line breaks that still ends in .xml, so it is listed as the third entry.
    writePreset("Evil\n[HAL]\nUpdateCountersInRegistry=1.xml");
    std::unique_ptr<TestPanel> module = page();
    ASSERT_EQ(profiles(*module)->count(), 3);
    profiles(*module)->setCurrentIndex(2);
    module->SaveDriverSettings();
    const std::u16string ini = savedIni();
    // Neither the injected section nor any DriversProfile line reaches the file, yet the box keys
    // are still written.
    EXPECT_EQ(ini.find(u"[HAL]"), std::u16string::npos) << platform::toUtf8(ini);
    EXPECT_EQ(ini.find(u"DriversProfile"), std::u16string::npos);
    EXPECT_NE(ini.find(u"TWAIN_Seq_Unsupport=0"), std::u16string::npos);
}

/* Changing WIA 1.0 asks; No puts the box back and marks nothing; Yes marks the change, and
 * every save that keeps it asks for a power cycle. */
TEST_F(DriverSettingsTest, Wia1ChangeIsConfirmed)
{
    // The file starts with the box ticked, so unticking it is the change that gets asked about.
    writeIni("[TWAIN]\nEMULATE_WIA_1_0=1\n");
    std::unique_ptr<TestPanel> module = page();
    QCheckBox *wia1 = box(*module, "m_chkDriversWIA1");
    ASSERT_TRUE(boxes_.empty());
    // A baseline, since only the changes after the load are being counted.
    const int changesAfterLoad = changes_;

    answers_ = {QMessageBox::No};
    wia1->setChecked(false);
    // No puts the box back; that re-tick must not raise a second question.
    ASSERT_EQ(boxes_.size(), 1u) << "the box put back asks no second time";
    EXPECT_EQ(boxes_[0].title, "Attention!");
    EXPECT_EQ(boxes_[0].text, kWia1Question);
    EXPECT_EQ(boxes_[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(boxes_[0].defaultButton, QMessageBox::No);
    EXPECT_TRUE(wia1->isChecked());
    EXPECT_EQ(changes_, changesAfterLoad);

    // The box is back at its loaded state, so the save shows nothing.
    module->SaveDriverSettings();
    EXPECT_EQ(boxes_.size(), 1u) << "an unchanged WIA 1.0 state asks for no power cycle";

    answers_ = {QMessageBox::Yes};
    wia1->setChecked(false);
    EXPECT_FALSE(wia1->isChecked());
    EXPECT_EQ(changes_, changesAfterLoad + 1);

    boxes_.clear();
    module->SaveDriverSettings();
    // The second save asks again even though the first one already wrote 0, so the state is
    // compared with the state at load, not with the last save.
    module->SaveDriverSettings();
    EXPECT_EQ(boxTexts(), (std::vector<QString> {kPowerCycle, kPowerCycle}));
    EXPECT_EQ(boxes_[0].title, "Attention!");
    EXPECT_EQ(boxes_[0].buttons, QMessageBox::Ok);
}

/* Before Vista the WIA 1.0 box is hidden and its key always written 0. */
TEST_F(DriverSettingsTest, BeforeVistaWia1IsHiddenAndWrittenZero)
{
    // Overrides the reported OS version for this test only.
    const ScopedVariable xp("SCANSTACK_OS_VERSION", "5.1.2600");
    writeIni("[TWAIN]\nEMULATE_WIA_1_0=1\n");
    std::unique_ptr<TestPanel> module = page();
    EXPECT_TRUE(box(*module, "m_chkDriversWIA1")->isHidden());
    module->SaveDriverSettings();
    // Default 7 so that a missing key cannot pass as 0.
    EXPECT_EQ(GetPrivateProfileIntW(u"TWAIN", u"EMULATE_WIA_1_0", 7,
                                    platform::toUtf16(PanelDevice::hwProps().string()).c_str()),
              0u);
    EXPECT_TRUE(boxes_.empty()) << "no power cycle is asked for";
    // Sized to its hint so the screenshot has a stable size.
    module->resize(module->sizeHint());
    scanstack::test::saveScreenshot(*module, "driver_settings_before_vista");
}

/* Auto transfer is offered for a scanner with a media sensor or a combined device; without
 * the supported document it is shown disabled. Its key is written either way. */
TEST_F(DriverSettingsTest, AutoTransferBoxFollowsTheScanner)
{
    // Without a supported document the box is shown but disabled; with neither a media sensor nor
    // a partner it is hidden.
    const struct {
        const char *what;
        std::optional<std::u16string> supported;
        bool combined;
        bool shown;
        bool enabled;
    } cases[] = {
        {"no supported document", std::nullopt, false, true, false},
        {"a media sensor", kMediaSensor, false, true, true},
        {"a combined device", kNoSensor, true, true, true},
        {"neither", kNoSensor, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // answer, not answerOnce, so every GET_SUPPORTED during the load gets this case's
        // document.
        device_.hal().answer(ZBRHAL_CC_GET_SUPPORTED, {S_OK, c.supported, std::nullopt});
        // The CombineWith value on the device's key makes it a combined device; it is removed
        // again for the other cases.
        if (c.combined)
            device_.setValue(u"CombineWith", u"0004");
        else
            device_.removeValue(u"CombineWith");
        writeIni("[TWAIN]\nTWAIN_AutoXfer=1\n");
        std::unique_ptr<TestPanel> module = page();
        QCheckBox *autoXfer = box(*module, "m_chkDriversTWAINAutoXfer");
        EXPECT_EQ(!autoXfer->isHidden(), c.shown);
        EXPECT_EQ(autoXfer->isEnabled(), c.enabled);
        module->SaveDriverSettings();
        // Default 7, so a read of 1 proves the ticked key was written even when the box was hidden
        // or disabled.
        EXPECT_EQ(GetPrivateProfileIntW(u"TWAIN", u"TWAIN_AutoXfer", 7,
                                        platform::toUtf16(PanelDevice::hwProps().string()).c_str()),
                  1u);
    }
}

TEST_F(DriverSettingsTest, Screenshot)
{
    device_.hal().answer(ZBRHAL_CC_GET_SUPPORTED, {S_OK, kMediaSensor, std::nullopt});
    writePreset("Office.xml");
    writeIni(
        "[TWAIN]\nEMULATE_WIA_1_0=1\nTWAIN_AutoXfer=1\nTWAIN_Topmost=1\nDriversProfile=Office\n");
    std::unique_ptr<TestPanel> module = page();
    module->resize(module->sizeHint());
    // Shown so that isVisible reports the real state; before show, isVisible is false for every
    // child, which is why the other tests use isHidden.
    module->show();
    /* What the picture shows: the preset chosen, the file's boxes ticked, auto transfer
     * offered for the media sensor, the fail-open box hidden. */
    EXPECT_EQ(profiles(*module)->currentText(), "Office");
    for (const char *ticked :
         {"m_chkDriversWIA1", "m_chkDriversTWAINAutoXfer", "m_chkDriversTWAINTopmost"})
        EXPECT_TRUE(box(*module, ticked)->isChecked()) << ticked;
    EXPECT_FALSE(box(*module, "m_chkDriversTWAINAutoClose")->isChecked());
    EXPECT_TRUE(box(*module, "m_chkDriversTWAINAutoXfer")->isVisible());
    EXPECT_TRUE(box(*module, "m_chkDriversTWAINAutoXfer")->isEnabled());
    EXPECT_TRUE(box(*module, "m_chkDriversTWAINFailOpenNotPresent")->isHidden());
    scanstack::test::saveScreenshot(*module, "driver_settings_page");
}

} // namespace
