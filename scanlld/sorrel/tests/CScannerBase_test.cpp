/*
 * The base of the engine interfaces: the byte lists of the dumps, the device binding, and the
 * command with its dumps, over a transport stand-in that answers from the test.
 */
#include <gtest/gtest.h>

#include "scanlld/sorrel/CScannerBase.h"
#include "tests/support/RecordingLogSink.h"

namespace {

// Entry, exit and error lines are logged under kFeature; the command dumps are logged under kData.
const std::u16string kFeature = u"Scanner Base";
const std::u16string kData = u"Scanner Base.Data";

/* Answers every command with `answer`, filling a read buffer with 0xA0, 0xA1, ... */
class StubTransport : public CScannerBase
{
public:
    // Overrides the transport: it counts the call, fills a read buffer with 0xA0 + i, and returns
    // `answer`. Write buffers are left unchanged.
    BOOL TransportCommand(const BYTE *, DWORD, BYTE *data, DWORD dataLength,
                          DWORD direction) override
    {
        ++calls;
        if (direction == SR_DIR_READ && data)
            for (DWORD i = 0; i < dataLength; ++i)
                data[i] = static_cast<BYTE>(0xA0 + i);
        return answer;
    }

    // These read the base class's device members, to check which device a SetDeviceByType call
    // left bound.
    bool boundUsb() const { return m_pUSBDevice != nullptr; }
    bool boundScsi() const { return m_pSCSIDevice != nullptr; }

    BOOL answer = TRUE;
    int calls = 0;
};

class ScannerBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a fresh sink, recording info on both features and errors on kFeature.
        sink_ = RecordingLogSink::install();
        RecordingLogSink::setLevel(kFeature, LOG_ENTRY_ERROR | LOG_ENTRY_INFO);
        RecordingLogSink::setLevel(kData, LOG_ENTRY_INFO);
    }

    std::shared_ptr<RecordingLogSink> sink_;
    StubTransport base_;
};

// The output shows at most ten bytes, adds " (...)" when more exist, and a null pointer gives an
// empty string.
TEST(FormatBytesForLog, ShowsAtMostTenBytesAndMarksTheCut)
{
    const BYTE bytes[12] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0xAB, 0xFF};
    struct Case {
        size_t length;
        std::u16string text;
    };
    const Case cases[] = {
        {0, u""},
        {1, u"0x00"},
        {2, u"0x00,0x01"},
        {10, u"0x00,0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09"},
        {11, u"0x00,0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09 (...)"},
        {12, u"0x00,0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09 (...)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatBytesForLog(bytes, c.length), c.text) << c.length;
    EXPECT_EQ(FormatBytesForLog(nullptr, 4), u"");
}

// A type mismatch fails and also drops an existing binding, as the false boundUsb after the
// SCSI-type call shows. Only the call with type 2 is expected to log the message.
TEST_F(ScannerBase, BindingByType)
{
    CUSBDevice usb;
    CSCSIDevice scsi;

    EXPECT_TRUE(base_.SetDeviceByType(&usb, SR_DEVICE_USB));
    EXPECT_TRUE(base_.boundUsb());
    EXPECT_FALSE(base_.SetDeviceByType(&usb, SR_DEVICE_SCSI));
    EXPECT_FALSE(base_.boundUsb());
    EXPECT_FALSE(base_.SetDeviceByType(&scsi, SR_DEVICE_USB));
    EXPECT_FALSE(base_.SetDeviceByType(nullptr, SR_DEVICE_USB));
    EXPECT_TRUE(sink_->texts(kFeature).empty());

    EXPECT_TRUE(base_.SetDeviceByType(&scsi, SR_DEVICE_SCSI));
    EXPECT_TRUE(base_.boundScsi());
    EXPECT_FALSE(base_.SetDeviceByType(&usb, 2));
    EXPECT_FALSE(base_.boundUsb());
    EXPECT_FALSE(base_.boundScsi());
    EXPECT_EQ(
        sink_->texts(kFeature),
        (std::vector<std::u16string> {u"Attempt to set an incompatible device object failed."}));
}

// With a SCSI device bound, the transport is never called, yet the entry and exit lines are still
// logged.
TEST_F(ScannerBase, ABoundScsiDeviceSendsNothing)
{
    CSCSIDevice scsi;
    ASSERT_TRUE(base_.SetDeviceByType(&scsi, SR_DEVICE_SCSI));
    const BYTE cdb[6] = {};
    EXPECT_FALSE(base_.DoSCSICommand(cdb, 6, nullptr, 0, SR_DIR_NONE));
    EXPECT_EQ(base_.calls, 0);
    EXPECT_EQ(
        sink_->texts(kFeature),
        (std::vector<std::u16string> {u"DoSCSICommand Entered.", u"DoSCSICommand Exit. [FALSE]"}));
}

TEST_F(ScannerBase, DumpsBeforeAndAfterTheCommand)
{
    // The 12-byte CDB is cut after ten bytes in the dump, and the data dump after the read shows
    // the bytes the stub wrote.
    const BYTE cdb[12] = {0xA8, 0, 0, 0, 0x60, 0, 0, 0, 0, 0, 0x0C, 0};
    BYTE data[12] = {1, 2, 3};

    EXPECT_TRUE(base_.DoSCSICommand(cdb, 12, data, 12, SR_DIR_READ));
    EXPECT_EQ(sink_->texts(kData),
              (std::vector<std::u16string> {
                  u"Before Sending Command:\n(Read Data)\nCmd [12]: "
                  u"0xA8,0x00,0x00,0x00,0x60,0x00,0x00,0x00,0x00,0x00 (...)\n",
                  u"After Sending Command:\n(Read Data)\nCmd [12]: "
                  u"0xA8,0x00,0x00,0x00,0x60,0x00,0x00,0x00,0x00,0x00 (...)\nData [12]: "
                  u"0xA0,0xA1,0xA2,0xA3,0xA4,0xA5,0xA6,0xA7,0xA8,0xA9 (...)"}));
    EXPECT_EQ(
        sink_->texts(kFeature),
        (std::vector<std::u16string> {u"DoSCSICommand Entered.", u"DoSCSICommand Exit. [TRUE]"}));

    sink_->clear();
    // The write dump writes "Data [3]:" with no space and ends with a newline. The data still
    // holds 0xA0 and the next bytes from the previous read, since the stub does not touch write
    // buffers.
    const BYTE send[10] = {0x2A, 0, 0x81};
    EXPECT_TRUE(base_.DoSCSICommand(send, 10, data, 3, SR_DIR_WRITE));
    EXPECT_EQ(
        sink_->texts(kData),
        (std::vector<std::u16string> {
            u"Before Sending Command:\n(Write Data)\nCmd [10]: "
            u"0x2A,0x00,0x81,0x00,0x00,0x00,0x00,0x00,0x00,0x00\nData [3]:0xA0,0xA1,0xA2\n"}));

    /* A failed read and a command without data have no dump after sending. */
    sink_->clear();
    // With `answer` FALSE, only the before-send dump appears; the 6-byte CDB fits in ten bytes, so
    // it has no cut mark.
    base_.answer = FALSE;
    EXPECT_FALSE(base_.DoSCSICommand(cdb, 6, data, 12, SR_DIR_READ));
    EXPECT_FALSE(base_.DoSCSICommand(cdb, 6, nullptr, 0, SR_DIR_NONE));
    EXPECT_EQ(
        sink_->texts(kData),
        (std::vector<std::u16string> {
            u"Before Sending Command:\n(Read Data)\nCmd [6]: 0xA8,0x00,0x00,0x00,0x60,0x00\n",
            u"Before Sending Command:\n(No Data)\nCmd [6]: 0xA8,0x00,0x00,0x00,0x60,0x00\n"}));
    EXPECT_EQ(sink_->texts(kFeature).back(), u"DoSCSICommand Exit. [FALSE]");
}

// On a plain CScannerBase, the expected log has both entry lines before both exit lines: one call
// produces two nested Entered and Exit pairs.
TEST_F(ScannerBase, TheBaseTransportSendsNothing)
{
    CScannerBase plain;
    const BYTE cdb[6] = {};
    EXPECT_FALSE(plain.DoSCSICommand(cdb, 6, nullptr, 0, SR_DIR_NONE));
    EXPECT_EQ(sink_->texts(kFeature),
              (std::vector<std::u16string> {u"DoSCSICommand Entered.", u"DoSCSICommand Entered.",
                                            u"DoSCSICommand Exit. [FALSE]",
                                            u"DoSCSICommand Exit. [FALSE]"}));
}

} // namespace
