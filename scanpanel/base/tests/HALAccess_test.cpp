/*
 * The panel's road to the HAL: results passed through (the HAL's non-negative failure
 * answers included), and the settings changes sent over it.
 */
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "platform/oleaut/bstr.h"

#include "interfaces/hal/ZBRHALCodes.h"

#include "scanpanel/base/tests/TestPanel.h"
#include "tests/support/ScriptedHAL.h"

using scanstack::test::ScriptedAnswer;
using scanstack::test::ScriptedHAL;

namespace {

// One enum with two values, Off current; the sends expected below are this text with the flags
// changed.
constexpr const char16_t *kPaperweightDocument
    = u"<Scanner><Feeder><Paperweight><Enum>"
      u"<Value IsCurrent=\"false\">On</Value><Value IsCurrent=\"true\">Off</Value>"
      u"</Enum></Paperweight></Feeder></Scanner>";

class HALAccessTest : public testing::Test
{
protected:
    // The panel gets the scripted HAL before any test runs, and the tests inspect the HAL's
    // recorded calls.
    HALAccessTest()
    {
        hal.Attach(new ScriptedHAL);
        panel.setHAL(hal);
    }

    /* The XML of the one code-8 request. */
    std::u16string sentDocument() const
    {
        // Takes the XML of the SET_CURRENT Control call and expects exactly one, so a test that
        // sends twice or not at all fails here.
        std::u16string sent;
        int count = 0;
        for (const auto &call : hal->calls())
            if (call.method == "Control" && call.code == ZBRHAL_CC_SET_CURRENT) {
                sent = call.xmlIn.value_or(u"");
                ++count;
            }
        EXPECT_EQ(count, 1);
        return sent;
    }

    platform::ComPtr<ScriptedHAL> hal;
    TestPanel panel;
};

} // namespace

// With no HAL set, the call answers E_NOINTERFACE and leaves the output BSTR null.
TEST(SendHALControl, WithoutHALAnswersNoInterface)
{
    TestPanel panel;
    BSTR xml = nullptr;
    EXPECT_EQ(panel.SendHALControl(ZBRHAL_CC_INFO, nullptr, &xml, nullptr, nullptr), E_NOINTERFACE);
    EXPECT_EQ(xml, nullptr);
}

TEST_F(HALAccessTest, ResultsComeBackUnchanged)
{
    // Each result comes back as given. The header calls BUSY and LLD_FAILED non-negative, so
    // SUCCEEDED would count them as success; callers must compare against S_OK.
    for (HRESULT result :
         {S_OK, ZBRHAL_RC_BUSY, ZBRHAL_RC_LLD_FAILED, E_FAIL, static_cast<HRESULT>(0xE0010001)}) {
        SCOPED_TRACE(result);
        hal->answerOnce(ZBRHAL_CC_INFO, {result, u"<ZBRScanner/>", 7u});
        BSTR xml = nullptr;
        VARIANT out;
        VariantInit(&out);
        EXPECT_EQ(panel.SendHALControl(ZBRHAL_CC_INFO, nullptr, &xml, nullptr, &out), result);
        // Takes ownership so the returned BSTR is freed on each iteration.
        const platform::UniqueBstr owned(xml);
        EXPECT_EQ(std::u16string(owned.get()), u"<ZBRScanner/>");
        EXPECT_EQ(out.vt, VT_UI4);
        EXPECT_EQ(out.ulVal, 7u);
    }
}

/* Null buffers and a null output pointer get local stand-ins: the HAL always has somewhere
 * to write, and XML nobody asked for is freed (the sanitizer build sees a leak). */
TEST_F(HALAccessTest, NullArgumentsGetStandIns)
{
    hal->answer(ZBRHAL_CC_INFO, {S_OK, u"<ZBRScanner/>", 3u});
    const platform::UniqueBstr xmlIn(SysAllocString(u"/ZBRScanner/PadScanCount"));
    // No output BSTR and no VARIANTs are passed; the HAL still sees the input path and an empty
    // input variant.
    EXPECT_EQ(panel.SendHALControl(ZBRHAL_CC_INFO, xmlIn.get(), nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(hal->calls().size(), 1u);
    EXPECT_EQ(hal->calls()[0].xmlIn, u"/ZBRScanner/PadScanCount");
    EXPECT_EQ(hal->calls()[0].vtIn, VT_EMPTY);
}

TEST_F(HALAccessTest, EnumValuesBecomeCurrentAndAreSent)
{
    hal->answer(ZBRHAL_CC_GET_SUPPORTED, {S_OK, kPaperweightDocument, std::nullopt});
    // Counts moduleSettingsHaveChanged notices; a send with the flag set emits exactly one.
    QSignalSpy changed(&panel, &TestPanel::moduleSettingsHaveChanged);
    // A path plus a map from value text to its new IsCurrent flag; the last argument asks for a
    // notice.
    EXPECT_EQ(panel.SetEnumCurrentValues("/.//Paperweight", {{"On", true}, {"Off", false}}, true),
              S_OK);
    EXPECT_EQ(sentDocument(),
              u"<Scanner><Feeder><Paperweight><Enum>"
              u"<Value IsCurrent=\"true\">On</Value><Value IsCurrent=\"false\">Off</Value>"
              u"</Enum></Paperweight></Feeder></Scanner>");
    EXPECT_EQ(changed.count(), 1);

    hal->clearCalls();
    // false still sends but emits no notice.
    EXPECT_EQ(panel.SetEnumCurrentValues("/.//Paperweight", {{"On", false}}, false), S_OK);
    EXPECT_EQ(changed.count(), 1) << "no notice asked for";
}

TEST_F(HALAccessTest, EnumValuesSendNothingOnFailure)
{
    // In every case the only request is GET_SUPPORTED: an unoffered value gives E_FAIL, a failed
    // request passes its code through, and an unparsable document returns S_OK with nothing sent.
    const struct {
        const char *name;
        ScriptedAnswer supported;
        QMap<QString, bool> values;
        HRESULT result;
    } cases[] = {
        {"value not offered",
         {S_OK, kPaperweightDocument, std::nullopt},
         {{"Maybe", true}},
         E_FAIL},
        {"request failed",
         {E_UNEXPECTED, std::nullopt, std::nullopt},
         {{"On", true}},
         E_UNEXPECTED},
        {"busy, no document",
         {ZBRHAL_RC_BUSY, std::nullopt, std::nullopt},
         {{"On", true}},
         ZBRHAL_RC_BUSY},
        {"not a document", {S_OK, u"<Scanner", std::nullopt}, {{"On", true}}, S_OK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        hal->clearCalls();
        // answerOnce, so this case's answer is used for one GET_SUPPORTED only.
        hal->answerOnce(ZBRHAL_CC_GET_SUPPORTED, c.supported);
        EXPECT_EQ(panel.SetEnumCurrentValues("/.//Paperweight", c.values, true), c.result);
        EXPECT_EQ(hal->controlCodes(), std::vector<LONG> {ZBRHAL_CC_GET_SUPPORTED});
    }
}

TEST_F(HALAccessTest, PendingChangesAreSentInOneDocument)
{
    hal->answer(ZBRHAL_CC_GET_SUPPORTED, {S_OK, kPaperweightDocument, std::nullopt});
    // An attribute set on every matching node, a text replacement where the attribute name is
    // empty, and a path that matches nothing, which is skipped without stopping the send.
    panel.queueChange({"//Paperweight/Enum/Value", "IsCurrent", "false"});
    panel.queueChange({"//Paperweight/Enum/Value[.='On']", "", "Yes"});
    panel.queueChange({"//Missing", "", "x"});
    QSignalSpy changed(&panel, &TestPanel::moduleSettingsHaveChanged);
    // Calls the timer slot directly, so the test does not wait for the timer.
    panel.OnSettingsChangedTimer();
    // Both Values get IsCurrent false and the On value's text becomes Yes, all sent in one
    // document with one notice.
    EXPECT_EQ(sentDocument(),
              u"<Scanner><Feeder><Paperweight><Enum>"
              u"<Value IsCurrent=\"false\">Yes</Value><Value IsCurrent=\"false\">Off</Value>"
              u"</Enum></Paperweight></Feeder></Scanner>");
    EXPECT_EQ(changed.count(), 1);

    hal->clearCalls();
    // The first run emptied the queue: the second fetches the document but sends nothing.
    panel.OnSettingsChangedTimer();
    EXPECT_EQ(hal->controlCodes(), std::vector<LONG> {ZBRHAL_CC_GET_SUPPORTED})
        << "the changes were taken";
}
