/*
 * Sensors, indicators, paper controls and the LCD against the simulated scanner: what each
 * item of the supported document makes the driver send, and the refusals that send nothing.
 */
#include <algorithm>
#include <numeric>
#include <optional>
#include <tuple>
#include <vector>

#include "scanlld/driver/tests/devices/devices_fixture.h"
#include "scanlld/result/LLDError.h"
#include "scanlld/sorrel/CSorrelInterface.h"

namespace scanlld::test {
namespace {

// The data type a command log record holds for commands without one, such as the media check and
// the unit release.
constexpr uint16_t kNoType = 0;

/* Sensors, indicators and controls this model's description lacks, and document sources of
 * the other kinds, each with a paper sensor. */
const std::u16string kExtraSensors
    = u"<Item Name=\"Sensor\" ID=\"Lock1\" Type=\"Lock\" Usage=\"Poll\"/>"
      u"<Item Name=\"Sensor\" ID=\"Temp1\" Type=\"Temperature\" Usage=\"Poll\"/>"
      u"<Item Name=\"Sensor\" ID=\"Cover2\" Type=\"Cover\" Usage=\"Event\"/>";
// Feeder sources whose paper sensors read the tray bits, and a flatbed whose paper sensor the poll
// refuses.
const std::u16string kExtraSources
    = u"<Item Name=\"DocumentSource\" ID=\"RearTray\" Type=\"Feeder\"><Sensors><List>"
      u"<Item Name=\"Sensor\" ID=\"RearPaper\" Type=\"Media\" Usage=\"Poll\"/>"
      u"</List></Sensors></Item>"
      u"<Item Name=\"DocumentSource\" ID=\"FrontTray\" Type=\"Feeder\"><Sensors><List>"
      u"<Item Name=\"Sensor\" ID=\"FrontPaper\" Type=\"Media\" Usage=\"Poll\"/>"
      u"</List></Sensors></Item>"
      u"<Item Name=\"DocumentSource\" ID=\"Glass\" Type=\"Flatbed\"><Sensors><List>"
      u"<Item Name=\"Sensor\" ID=\"GlassPaper\" Type=\"Media\" Usage=\"Poll\"/>"
      u"</List></Sensors></Item>";
// An LED, a dial and an indicator without a Type, for the indicator refusals.
const std::u16string kExtraIndicators = u"<Item Name=\"Indicator\" Type=\"LED\" ID=\"LED1\"/>"
                                        u"<Item Name=\"Indicator\" Type=\"Dial\" ID=\"Dial1\"/>"
                                        u"<Item Name=\"Indicator\" ID=\"NoType1\"/>";
// Knob1 is named Knob rather than Control and Staple1 has a type no control acts on, so
// ExecControl refuses both, as it does the one without a Type.
const std::u16string kExtraControls = u"<Item Name=\"Control\" Type=\"Rewind\" ID=\"Rewind1\"/>"
                                      u"<Item Name=\"Control\" Type=\"Staple\" ID=\"Staple1\"/>"
                                      u"<Item Name=\"Knob\" Type=\"Eject\" ID=\"Knob1\"/>"
                                      u"<Item Name=\"Control\" ID=\"NoType2\"/>";

std::u16string ItemPath(const std::u16string &id)
{
    // An XPath that selects an item by its ID anywhere in the document; the id goes in unquoted,
    // so it must not contain a double quote.
    return u"//Item[@ID=\"" + id + u"\"]";
}

class SensorsTest : public DevicesTest
{
protected:
    explicit SensorsTest(sim::Generation generation = sim::Generation::New)
        : DevicesTest(generation)
    {
    }

    void OpenLockAndExtend()
    {
        OpenAndLock();
        // Each extra list goes in front of an item the model's document already has;
        // InsertIntoSupported fails the test when the anchor is missing.
        InsertIntoSupported(u"<Item Name=\"Sensor\" ID=\"PaperPresentADF\"", kExtraSensors);
        InsertIntoSupported(u"<Item Name=\"DocumentSource\" ID=\"ADF\"", kExtraSources);
        InsertIntoSupported(u"<Item Name=\"Indicator\" Type=\"Segment\"", kExtraIndicators);
        InsertIntoSupported(u"<Item Name=\"Control\" Type=\"Load\" ID=\"Load1\"/>", kExtraControls);
    }

    std::pair<DWORD, DWORD> PollSensor(const std::u16string &id)
    {
        platform::UniqueBstr xpath(SysAllocString(ItemPath(id).c_str()));
        // All ones, so the tests see that the driver writes 0 on every refusal.
        DWORD state = 0xFFFFFFFF;
        DWORD result = driver_->PollSensor(&state, xpath.get());
        return {result, state};
    }

    // The argument is passed by address with a size of 4 by default; a size of 3 is used for the
    // refusal.
    DWORD Exec(const std::u16string &id, DWORD argument, SIZE_T size = sizeof(DWORD))
    {
        platform::UniqueBstr xpath(SysAllocString(ItemPath(id).c_str()));
        return driver_->ExecControl(&argument, size, xpath.get());
    }

    DWORD SetIndicator(const std::u16string &id, DWORD segment, SIZE_T size = sizeof(DWORD))
    {
        platform::UniqueBstr xpath(SysAllocString(ItemPath(id).c_str()));
        return driver_->SetIndicator(&segment, size, xpath.get());
    }

    /* GetIndicator's answer, value and size out for a capacity. */
    std::tuple<DWORD, DWORD, SIZE_T> GetIndicator(const std::u16string &id, SIZE_T capacity)
    {
        platform::UniqueBstr xpath(SysAllocString(ItemPath(id).c_str()));
        // value starts at all ones to show when it is left unwritten; capacity goes in and comes
        // back as the size the driver reports.
        DWORD value = 0xFFFFFFFF;
        DWORD result = driver_->GetIndicator(&value, &capacity, xpath.get());
        return {result, value, capacity};
    }

    DWORD WriteToLCD(const WCHAR *text, const std::vector<BYTE> &data)
    {
        // A null text gives a null BSTR for the refusal cases; the cast is there only because the
        // driver's data parameter is not const.
        platform::UniqueBstr command(text ? SysAllocString(text) : nullptr);
        return driver_->WriteToLCD(const_cast<BYTE *>(data.data()), data.size(), command.get());
    }
};

class ClassicSensorsTest : public SensorsTest
{
protected:
    // The same tests against the classic engine generation.
    ClassicSensorsTest() : SensorsTest(sim::Generation::Classic) { }
};

TEST_F(SensorsTest, PaperSensorReadsTheFeederOfItsSource)
{
    OpenLockAndExtend();
    struct Case {
        const char *source;
        const char16_t *sensor;
        bool paper;
        uint8_t trayBits;
        DWORD state;
    };
    // The ADF sensor reads paper only with tray bits 0x00, the rear tray with 0x10 and the front
    // tray with 0x20; 0x30 reads no paper for the front tray, and without paper every sensor reads
    // 0.
    const Case cases[] = {
        {"ADF", u"PaperPresentADF", true, 0x00, 1},   {"ADF", u"PaperPresentADF", true, 0x10, 0},
        {"ADF", u"PaperPresentADF", false, 0x00, 0},  {"rear tray", u"RearPaper", true, 0x10, 1},
        {"rear tray", u"RearPaper", true, 0x20, 0},   {"rear tray", u"RearPaper", false, 0x10, 0},
        {"front tray", u"FrontPaper", true, 0x20, 1}, {"front tray", u"FrontPaper", true, 0x10, 0},
        {"front tray", u"FrontPaper", true, 0x30, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.source << " paper " << c.paper << " tray bits " << int {c.trayBits});
        bed_.engine().editState([&](sim::ScannerState &s) {
            s.paper = c.paper;
            s.trayBits = c.trayBits;
        });
        EXPECT_EQ(PollSensor(c.sensor), std::make_pair(DWORD {0}, c.state));
    }
    // The flatbed's paper sensor is refused with an invalid value, and the state is zeroed.
    EXPECT_EQ(PollSensor(u"GlassPaper"),
              std::make_pair(DWORD {LLD_ERR_INVALID_XML_VALUE}, DWORD {0}));
}

TEST_F(SensorsTest, CoverAndLockSensorsReadTheReadinessSense)
{
    OpenLockAndExtend();
    // With the cover closed and no lock condition both sensors read 0.
    EXPECT_EQ(PollSensor(u"Cover1"), std::make_pair(DWORD {0}, DWORD {0}));
    EXPECT_EQ(PollSensor(u"Lock1"), std::make_pair(DWORD {0}, DWORD {0}));

    bed_.engine().coverOpen(true);
    EXPECT_EQ(PollSensor(u"Cover1"), std::make_pair(DWORD {0}, DWORD {1}));
    /* The open cover is another failure for the lock sensor. */
    EXPECT_EQ(PollSensor(u"Lock1"), std::make_pair(DWORD {SR_ERR_ADF_COVER_OPEN}, DWORD {0}));
    bed_.engine().coverOpen(false);

    bed_.engine().setCondition(sim::Condition::Locked, true);
    EXPECT_EQ(PollSensor(u"Lock1"), std::make_pair(DWORD {0}, DWORD {1}));
    bed_.engine().setCondition(sim::Condition::Locked, false);

    bed_.engine().setCondition(sim::Condition::Jam, true);
    // A jam makes the cover poll fail with SR_ERR_ITEM_JAMMED.
    EXPECT_EQ(PollSensor(u"Cover1"), std::make_pair(DWORD {SR_ERR_ITEM_JAMMED}, DWORD {0}));
}

TEST_F(SensorsTest, PollSensorRefusals)
{
    ASSERT_EQ(driver_->OpenScanner(), 0u);
    // Open but not locked: the poll is refused with wrong sequence.
    EXPECT_EQ(PollSensor(u"Cover1"), std::make_pair(DWORD {LLD_ERR_WRONG_SEQUENCE}, DWORD {0}));
    ASSERT_EQ(LockWithWait(*driver_, 0), 0u);
    InsertIntoSupported(u"<Item Name=\"Sensor\" ID=\"PaperPresentADF\"", kExtraSensors);
    // The log is cleared after the insert, so the empty check at the end covers only the refused
    // polls.
    bed_.engine().clearCommandLog();

    // Cover2 is an event sensor, and polling it answers LLD_ERR_UNEXPECTED; a temperature sensor
    // and an unknown ID are refused as invalid values.
    EXPECT_EQ(PollSensor(u"Cover2"), std::make_pair(DWORD {LLD_ERR_UNEXPECTED}, DWORD {0}));
    EXPECT_EQ(PollSensor(u"Temp1"), std::make_pair(DWORD {LLD_ERR_INVALID_XML_VALUE}, DWORD {0}));
    EXPECT_EQ(PollSensor(u"Nowhere"), std::make_pair(DWORD {LLD_ERR_INVALID_XML_VALUE}, DWORD {0}));
    EXPECT_EQ(driver_->PollSensor(nullptr, nullptr), LLD_ERR_INVALID_PARAMETER);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(SensorsTest, SegmentIndicatorIsSetAndRead)
{
    OpenLockAndExtend();
    EXPECT_EQ(SetIndicator(u"Segment1", 7), 0u);
    // Setting the segment value sends exactly one SEND of LED_NUM.
    ASSERT_EQ(Commands().size(), 1u);
    EXPECT_EQ(Commands()[0], std::make_pair(uint8_t {SR_OP_SEND_NEW}, uint16_t {SR_DTC_LED_NUM}));
    // A capacity of 8 still gets a size of 4 back, and the value read is the last one set.
    EXPECT_EQ(GetIndicator(u"Segment1", 8), std::make_tuple(DWORD {0}, DWORD {7}, SIZE_T {4}));
    EXPECT_EQ(SetIndicator(u"Segment1", 9), 0u);
    EXPECT_EQ(GetIndicator(u"Segment1", 4), std::make_tuple(DWORD {0}, DWORD {9}, SIZE_T {4}));
}

TEST_F(SensorsTest, IndicatorRefusalsSendNothing)
{
    OpenLockAndExtend();
    const DWORD kInvalidValue = LLD_ERR_INVALID_XML_VALUE;
    /* The segment number is checked before the path is looked at. */
    EXPECT_EQ(SetIndicator(u"Nowhere", 10), kInvalidValue);
    // 7 and 9 are accepted but 10 is refused.
    EXPECT_EQ(SetIndicator(u"Segment1", 10), kInvalidValue);
    // A size of 3 is refused as a bad parameter.
    EXPECT_EQ(SetIndicator(u"Segment1", 1, 3), LLD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SetIndicator(u"LED1", 1), kInvalidValue);
    EXPECT_EQ(SetIndicator(u"Dial1", 1), kInvalidValue);
    EXPECT_EQ(SetIndicator(u"NoType1", 1), kInvalidValue);
    EXPECT_EQ(driver_->SetIndicator(nullptr, 4, nullptr), LLD_ERR_INVALID_PARAMETER);

    /* An LED is recognised: the capacity is checked first. */
    EXPECT_EQ(GetIndicator(u"LED1", 3),
              std::make_tuple(DWORD {LLD_ERR_INVALID_PARAMETER}, DWORD {0xFFFFFFFF}, SIZE_T {3}));
    // With a capacity of 4 the LED passes the capacity check and is refused as an invalid value;
    // the dial is refused as an invalid value already at a capacity of 3.
    EXPECT_EQ(GetIndicator(u"LED1", 4),
              std::make_tuple(kInvalidValue, DWORD {0xFFFFFFFF}, SIZE_T {4}));
    EXPECT_EQ(GetIndicator(u"Dial1", 3),
              std::make_tuple(kInvalidValue, DWORD {0xFFFFFFFF}, SIZE_T {3}));
    // An indicator without a Type answers LLD_ERR_UNEXPECTED; no refusal writes the value or
    // changes the capacity.
    EXPECT_EQ(GetIndicator(u"NoType1", 4),
              std::make_tuple(DWORD {LLD_ERR_UNEXPECTED}, DWORD {0xFFFFFFFF}, SIZE_T {4}));
    // The all-null call answers an invalid value, not an invalid parameter.
    EXPECT_EQ(driver_->GetIndicator(nullptr, nullptr, nullptr), kInvalidValue);
    EXPECT_TRUE(Commands().empty());

    ASSERT_EQ(driver_->UnlockScanner(), 0u);
    EXPECT_EQ(SetIndicator(u"Segment1", 1), LLD_ERR_WRONG_SEQUENCE);
    // Once unlocked, both setting and reading are refused with wrong sequence.
    EXPECT_EQ(std::get<0>(GetIndicator(u"Segment1", 4)), LLD_ERR_WRONG_SEQUENCE);
}

TEST_F(SensorsTest, ControlsSendWhatTheirTypeAsks)
{
    OpenLockAndExtend();
    // The log entries the controls can produce: a media check, a SEND of the paper control block
    // and a unit release.
    const auto mediaCheck = std::make_pair(uint8_t {SR_OP_MEDIA_CHECK_NEW}, kNoType);
    const auto paperControl
        = std::make_pair(uint8_t {SR_OP_SEND_NEW}, uint16_t {SR_DTC_PAPER_CONTROL});
    const auto releaseUnit = std::make_pair(uint8_t {SR_OP_RELEASE_UNIT_NEW}, kNoType);
    using Commands_ = std::vector<std::pair<uint8_t, uint16_t>>;
    struct Case {
        const char16_t *control;
        DWORD argument;
        bool reserved;
        Commands_ sent;
        uint8_t action; /* the paper control's action, 0 when none is sent */
    };
    // On this engine the lamp sends nothing, Eject and Rewind with 0 send nothing, and Load sends
    // only the media check; Eject with 1 gives action 1 and Rewind with 5 gives action 2; a
    // reserved unit is released before the paper control.
    const Case cases[] = {
        {u"Lamp1", 1, false, {}, 0},
        {u"Lamp20", 0, false, {}, 0},
        {u"Eject1", 0, false, {}, 0},
        {u"Rewind1", 0, false, {}, 0},
        {u"Load1", 1, false, {mediaCheck}, 0},
        {u"Eject1", 1, false, {mediaCheck, paperControl}, 1},
        {u"Rewind1", 5, false, {mediaCheck, paperControl}, 2},
        {u"Eject1", 1, true, {mediaCheck, releaseUnit, paperControl}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << Narrow(c.control) << " " << c.argument);
        bed_.engine().clearCommandLog();
        // Blocks are cleared so the block check sees only this case's paper control.
        bed_.engine().editState([](sim::ScannerState &s) { s.blocks.clear(); });
        driver_->m_Job.m_bUnitReserved = c.reserved ? 1 : 0;
        EXPECT_EQ(Exec(c.control, c.argument), 0u);
        EXPECT_EQ(Commands(), c.sent);
        // The reservation flag is 0 after every control, whether it was set before or not.
        EXPECT_EQ(driver_->m_Job.m_bUnitReserved, 0);
        auto block = bed_.engine().block(SR_DTC_PAPER_CONTROL);
        if (c.action == 0) {
            EXPECT_FALSE(block.has_value());
        } else {
            ASSERT_TRUE(block.has_value());
            // Byte 3 of the paper control block holds the action.
            EXPECT_EQ((*block)[3], c.action);
        }
    }
}

TEST_F(SensorsTest, ControlFailuresAndRefusals)
{
    OpenLockAndExtend();
    /* A failing media check ends the control, which still answers 0. */
    bed_.failCommand(SR_OP_MEDIA_CHECK_NEW, std::nullopt, sim::makeSense(3, 0x80, 0x01));
    EXPECT_EQ(Exec(u"Eject1", 1), 0u);
    // After the failing media check the driver's last command is a request sense and no paper
    // control is sent, yet the control answers 0.
    EXPECT_EQ(Commands().back().first, SR_OP_REQUEST_SENSE_NEW);
    EXPECT_FALSE(bed_.engine().block(SR_DTC_PAPER_CONTROL).has_value());

    bed_.failCommand(SR_OP_SEND_NEW, SR_DTC_PAPER_CONTROL, sim::makeSense(3, 0x80, 0x01));
    // A failing paper control send returns the engine's error.
    EXPECT_EQ(Exec(u"Eject1", 1), DWORD {SR_ERR_ITEM_JAMMED});

    bed_.engine().clearCommandLog();
    // Unsupported types, a knob, a sensor and an unknown ID are all refused as invalid values
    // before anything is sent.
    EXPECT_EQ(Exec(u"Staple1", 1), LLD_ERR_INVALID_XML_VALUE);
    EXPECT_EQ(Exec(u"Knob1", 1), LLD_ERR_INVALID_XML_VALUE);
    EXPECT_EQ(Exec(u"NoType2", 1), LLD_ERR_INVALID_XML_VALUE);
    EXPECT_EQ(Exec(u"Cover1", 1), LLD_ERR_INVALID_XML_VALUE);
    EXPECT_EQ(Exec(u"Nowhere", 1), LLD_ERR_INVALID_XML_VALUE);
    // A size of 3 is refused as a bad parameter.
    EXPECT_EQ(Exec(u"Eject1", 1, 3), LLD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(driver_->ExecControl(nullptr, 4, nullptr), LLD_ERR_INVALID_PARAMETER);
    ASSERT_EQ(driver_->UnlockScanner(), 0u);
    bed_.engine().clearCommandLog();
    // Once unlocked, the control is refused with wrong sequence and sends nothing.
    EXPECT_EQ(Exec(u"Eject1", 1), LLD_ERR_WRONG_SEQUENCE);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(SensorsTest, WriteToLCDSendsTheRecordOfTheFunction)
{
    OpenAndLock();
    // Two records of data plus five bytes; iota numbers the bytes from 1, so the payload
    // comparison catches any offset.
    std::vector<BYTE> display(2 * 1086 + 5);
    std::iota(display.begin(), display.end(), BYTE {1});
    ASSERT_EQ(WriteToLCD(u"F2N7", display), 0u);

    auto block = bed_.engine().block(SR_DTC_LCD_DISPLAY_DATA);
    ASSERT_TRUE(block.has_value());
    // 2182 is 10 header bytes plus 2 × 1086 data bytes, so the five extra bytes are not sent.
    ASSERT_EQ(block->size(), 2182u);
    const std::vector<BYTE> header(block->begin(), block->begin() + 10);
    /* 0 0 2, total 2182 (32 bits), 4007 (16 bits), function 2; all big-endian. */
    EXPECT_EQ(header, (std::vector<BYTE> {0, 0, 2, 0, 0, 0x08, 0x86, 0x0F, 0xA7, 2}));
    // The payload equals the first 2172 display bytes.
    EXPECT_TRUE(std::equal(block->begin() + 10, block->end(), display.begin()));

    /* Without a number the record shows number 1. */
    display.resize(1086);
    ASSERT_EQ(WriteToLCD(u"F1", display), 0u);
    block = bed_.engine().block(SR_DTC_LCD_DISPLAY_DATA);
    ASSERT_TRUE(block.has_value());
    ASSERT_EQ(block->size(), 1096u);
    // The 16-bit field is 0x0FA1, 4001, against 0x0FA7, 4007, for N7 above.
    EXPECT_EQ((*block)[7], 0x0F);
    EXPECT_EQ((*block)[8], 0xA1);
    EXPECT_EQ((*block)[9], 1);

    bed_.failCommand(SR_OP_SEND_NEW, SR_DTC_LCD_DISPLAY_DATA, sim::makeSense(5, 0x26, 0x00));
    // A refused LCD send returns the engine's error.
    EXPECT_EQ(WriteToLCD(u"F1", display), DWORD {SR_ERR_INVALID_PARAM_FIELD});
}

TEST_F(SensorsTest, WriteToLCDRefusesBadArgumentsBeforeSending)
{
    OpenAndLock();
    const std::vector<BYTE> one(1086);
    const std::vector<BYTE> two(2 * 1086);
    struct Case {
        const WCHAR *text;
        const std::vector<BYTE> *data;
        DWORD result;
    };
    // A text that is not F followed by digits answers not implemented; F0, a negative, 256, an
    // overflowing number and F2 with only one record of data answer invalid parameter.
    const Case cases[] = {
        {nullptr, &one, LLD_ERR_NOT_IMPLEMENTED},
        {u"", &one, LLD_ERR_NOT_IMPLEMENTED},
        {u"N7", &one, LLD_ERR_NOT_IMPLEMENTED},
        {u"Fx", &one, LLD_ERR_NOT_IMPLEMENTED},
        {u"F0N1", &one, LLD_ERR_INVALID_PARAMETER},
        {u"F-1", &one, LLD_ERR_INVALID_PARAMETER},
        {u"F256", &two, LLD_ERR_INVALID_PARAMETER},
        {u"F99999999999", &two, LLD_ERR_INVALID_PARAMETER},
        {u"F2N7", &one, LLD_ERR_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? Narrow(c.text) : "null");
        EXPECT_EQ(WriteToLCD(c.text, *c.data), c.result);
    }
    platform::UniqueBstr f1(SysAllocString(u"F1"));
    // Null data with a valid function is refused.
    EXPECT_EQ(driver_->WriteToLCD(nullptr, 1086, f1.get()), LLD_ERR_INVALID_PARAMETER);
    // None of the refusals sent a command.
    EXPECT_TRUE(Commands().empty());
}

TEST_F(ClassicSensorsTest, ClassicControlsAndIndicators)
{
    OpenAndLock();
    // Classic commands use the plain SEND opcode with the data type.
    const auto send = [](uint16_t type) { return std::make_pair(uint8_t {SR_OP_SEND}, type); };
    EXPECT_EQ(Exec(u"Lamp1", 1), 0u);
    EXPECT_EQ(Exec(u"Eject1", 1), 0u);
    EXPECT_EQ(SetIndicator(u"Segment1", 3), 0u);
    EXPECT_EQ(GetIndicator(u"Segment1", 4), std::make_tuple(DWORD {0}, DWORD {3}, SIZE_T {4}));
    // The classic engine sends the lamp as a SEND of LAMP, the eject as a media check and then an
    // object position, the segment as a SEND of LED_NUM, and reads the segment back through a READ
    // of the button status.
    const std::vector<std::pair<uint8_t, uint16_t>> expected = {
        send(SR_DTC_LAMP),    {SR_OP_MEDIA_CHECK, kNoType},       {SR_OP_OBJECT_POSITION, kNoType},
        send(SR_DTC_LED_NUM), {SR_OP_READ, SR_DTC_BUTTON_STATUS},
    };
    EXPECT_EQ(Commands(), expected);
    auto lamp = bed_.engine().block(SR_DTC_LAMP);
    ASSERT_TRUE(lamp.has_value());
    // The lamp block holds one byte: the argument 1.
    EXPECT_EQ(*lamp, std::vector<uint8_t> {1});

    /* The classic engine has no LCD command. */
    bed_.engine().clearCommandLog();
    // The write fails with some non-zero code and nothing reaches the engine.
    EXPECT_NE(WriteToLCD(u"F1", std::vector<BYTE>(1086)), 0u);
    EXPECT_TRUE(Commands().empty());
}

} // namespace
} // namespace scanlld::test
