/*
 * The command transport of both generations against a scripted fake device: framing, status
 * forms, automatic sense, phase failures with their codes and pipe recovery, the process-wide
 * command lock, the classification of device errors, and SetDevice.
 */
#include <chrono>
#include <thread>

#include "platform/base/winerror.h"

#include "scanlld/sorrel/tests/SorrelFakeScanner.h"

namespace sorrel_test {
namespace {

using Transport = FakeScanner;

// Aggregate initialization leaves every byte but the opcode zero.
const BYTE kReserveNew[12] = {SR_OP_RESERVE_UNIT_NEW};
const BYTE kTestUnitReady[6] = {SR_OP_TEST_UNIT_READY};

// Only the cancel and reset lines of the device log are kept, in their order, so tests can compare
// the recovery sequence alone.
std::vector<std::u16string> pipeActions(const std::vector<std::u16string> &deviceLines)
{
    std::vector<std::u16string> result;
    for (const std::u16string &line : deviceLines)
        if (line.starts_with(u"Executing Cancel") || line.starts_with(u"Executing Reset"))
            result.push_back(line);
    return result;
}

// After a failed read, pipe 1 is cancelled and reset first, then pipe 2.
const std::vector<std::u16string> kBothPipesFromRead
    = {u"Executing Cancel IO on Pipe 1", u"Executing Reset on Pipe 1",
       u"Executing Cancel IO on Pipe 2", u"Executing Reset on Pipe 2"};

TEST_F(Transport, ClassicSixByteCdbTravelsAsTenBytesAndAShortReadSucceeds)
{
    // Seven bytes are scripted as the answer to a 16-byte read, so the short read must still
    // succeed.
    readCommand({1, 2, 3, 4, 5, 6, 7});
    const BYTE cdb[6] = {0x12, 0x01, 0x02, 0x03, 0x10, 0x05};
    BYTE data[16] {};
    EXPECT_TRUE(unit_.DoSCSICommand(cdb, 6, data, sizeof data, SR_DIR_READ));

    // The six-byte CDB goes out padded with four zero bytes to ten bytes on the wire.
    EXPECT_EQ(fake_->bulkWrites(), (std::vector<Bytes> {{0x12, 1, 2, 3, 0x10, 5, 0, 0, 0, 0}}));
    // The eighth byte stays zero because only the seven delivered bytes are copied into data.
    EXPECT_EQ(Bytes(data, data + 8), (Bytes {1, 2, 3, 4, 5, 6, 7, 0}));
    // m_abyCommand keeps the CDB zero-padded to twelve bytes.
    EXPECT_EQ(Bytes(unit_.m_abyCommand, unit_.m_abyCommand + 12),
              (Bytes {0x12, 1, 2, 3, 0x10, 5, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(unit_.DataTransferred(), 7u);
    EXPECT_EQ(unit_.LastError(), 0);
    EXPECT_TRUE(logged(u"Actual bytes transferred = 7"));
    EXPECT_TRUE(logged(u"Status Byte: 00"));
    // Without a SetTimeout call the transport uses 5000 ms.
    EXPECT_TRUE(logged(u"Timeout set to 5000 ms", kDeviceFeature));
}

// In the New generation the CDB travels as a vendor control request (bmRequestType 0x40, bRequest
// 4) carrying all twelve bytes. The data follow on bulk out, and the status comes back as three
// bytes.
TEST_F(Transport, NewCdbIsAVendorRequestFollowedByDataAndAThreeByteStatus)
{
    useNew();
    acceptCommand();
    acceptData();
    status(0);
    const BYTE cdb[12] = {SR_OP_SEND_NEW, 0, 0, 0x00, 0x81, 0, 0, 0, 0, 0, 4, 0};
    BYTE data[4] = {9, 8, 7, 6};
    EXPECT_TRUE(unit_.DoSCSICommand(cdb, 12, data, 4, SR_DIR_WRITE));

    const std::vector<platform::device::FakeControl> controls = fake_->controls();
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0].bmRequestType, 0x40);
    EXPECT_EQ(controls[0].bRequest, 4);
    EXPECT_EQ(controls[0].wValue, 0);
    EXPECT_EQ(controls[0].wIndex, 0);
    EXPECT_EQ(controls[0].data, Bytes(cdb, cdb + 12));
    EXPECT_EQ(fake_->bulkWrites(), (std::vector<Bytes> {{9, 8, 7, 6}}));
    EXPECT_EQ(unit_.DataTransferred(), 4u);
    EXPECT_TRUE(logged(u"Executing Send USB Request", kDeviceFeature));
}

TEST_F(Transport, StatusForms)
{
    struct Case {
        const char *name;
        bool newGeneration;
        Bytes status;
        BOOL result;
        BYTE byStatus;
        int error;
        int pipeResets;
    };
    // Status 8 counts as success in both generations, and the New status is read from byte 2 of
    // three. A short or empty status fails with SR_ERR_UNKNOWN, costs two pipe resets, and leaves
    // the preset status byte unchanged.
    const Case cases[] = {
        {"classic good", false, {0}, TRUE, 0, 0, 0},
        {"classic 8 is success", false, {8}, TRUE, 8, 0, 0},
        {"New 8 is success", true, {0, 0, 8}, TRUE, 8, 0, 0},
        {"New takes byte 2", true, {0x55, 0x66, 0}, TRUE, 0, 0, 0},
        {"New short status", true, {0, 0}, FALSE, 0x11, SR_ERR_UNKNOWN, 2},
        {"classic empty status", false, {}, FALSE, 0x11, SR_ERR_UNKNOWN, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unit_.SetNewProtocol(c.newGeneration);
        // The preset 0x11 shows whether this command updated the status byte.
        unit_.m_byStatus = 0x11;
        acceptCommand();
        deliver(c.status);
        pipeResets(c.pipeResets);
        // Resets are counted before the call so that only this case's resets are compared.
        const size_t resetsBefore = fake_->pipeResets().size();
        EXPECT_EQ(unit_.DoSCSICommand(isNew() ? kReserveNew : kTestUnitReady, isNew() ? 12 : 6,
                                      nullptr, 0, SR_DIR_NONE),
                  c.result);
        EXPECT_EQ(unit_.StatusByte(), c.byStatus);
        EXPECT_EQ(unit_.LastError(), c.error);
        EXPECT_EQ(fake_->pipeResets().size() - resetsBefore, size_t(c.pipeResets));
    }
}

TEST_F(Transport, AutomaticSenseMapsTheSenseAndRecordsTheDataPhaseCount)
{
    struct Case {
        BYTE key, asc, ascq;
        int error;
    };
    // Each row maps a sense key/ASC/ASCQ triple to an error code. Even the rows giving SR_ERR_OK
    // (key 6, ASC 0) and SR_ERR_NO_SENSE expect DoSCSICommand to return FALSE, because the status
    // was a check condition.
    const Case cases[] = {
        {3, 0x80, 0x04, SR_ERR_LONG_DOCUMENT},
        {2, 0x00, 0x00, SR_ERR_NOT_READY},
        {0, 0x80, 0x03, SR_ERR_NO_DOCUMENT},
        {6, 0x29, 0x00, SR_ERR_BUS_RESET},
        {5, 0x24, 0x00, SR_ERR_INVALID_CDB_FIELD},
        {3, 0x80, 0x22, SR_ERR_PAPER_JAM},
        {6, 0x00, 0x00, SR_ERR_OK},
        {0, 0x00, 0x00, SR_ERR_NO_SENSE},
    };
    useNew();
    // Bytes 9-10 hold the length 0x07D0 = 2000.
    const BYTE cdb[12] = {SR_OP_READ_NEW, 0, 0, 0, 0, 0, 0, 0, 0, 0x07, 0xD0, 0};
    std::vector<BYTE> data(2000);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.key) << "/" << int(c.asc) << "/" << int(c.ascq));
        sink_->clear();
        const size_t before = commands().size();
        // The full 2000-byte data phase ends with status 2. The automatic request sense that
        // follows is answered with the case's sense block.
        readCommand(Bytes(2000, 0x5A), 2);
        readCommand(newSenseBlock(c.key, c.asc, c.ascq));

        EXPECT_FALSE(unit_.DoSCSICommand(cdb, 12, data.data(), 2000, SR_DIR_READ));
        EXPECT_EQ(unit_.LastError(), c.error);
        // CommandInfo records the byte count of the failed command's data phase, 2000, rather than
        // the sense read.
        EXPECT_EQ(unit_.SenseData().get(SorrelSenseData::CommandInfo), 2000u);
        EXPECT_EQ(unit_.SenseData().get(SorrelSenseData::SenseKey), c.key);
        EXPECT_EQ(unit_.SenseData().get(SorrelSenseData::ASC), c.asc);
        EXPECT_EQ(unit_.SenseData().get(SorrelSenseData::ASCQ), c.ascq);
        EXPECT_EQ(unit_.DataTransferred(), 2000u);
        EXPECT_EQ(unit_.StatusByte(), 2);
        // m_bInSense must be back at 0 once the automatic sense has finished.
        EXPECT_EQ(unit_.m_bInSense, 0);
        const std::vector<Bytes> sent = commands();
        ASSERT_EQ(sent.size(), before + 2);
        // The automatic sense is a New request sense with an allocation length of 44 in byte 10.
        EXPECT_EQ(sent.back(), wire({SR_OP_REQUEST_SENSE_NEW, 0, 0, 0, 0, 0, 0, 0, 0, 0, 44, 0}));
        EXPECT_TRUE(logged(u"Received a check condition status byte."));
        // The GetLastError line is logged for every code except SR_ERR_NO_SENSE.
        EXPECT_EQ(
            logged(u"Calling GetLastError(): " + std::u16string(GetSorrelErrorString(c.error))),
            c.error != SR_ERR_NO_SENSE);
    }
}

TEST_F(Transport, ClassicAutomaticSenseAsksTheFormatsLengthAndCountsNoDataAsZero)
{
    for (BYTE extended : {0, 1}) {
        SCOPED_TRACE(int(extended));
        unit_.SetExtendedFormat(extended);
        // The classic sense length follows the format: 32 bytes when extended, 22 otherwise. The
        // request asks for exactly that length.
        const BYTE length = extended ? 32 : 22;
        const size_t before = commands().size();
        commandWithStatus(2);
        readCommand(classicSense(2, 0x80, 0x02, length));

        EXPECT_FALSE(unit_.DoSCSICommand(kTestUnitReady, 6, nullptr, 0, SR_DIR_NONE));
        EXPECT_EQ(unit_.LastError(), SR_ERR_ADF_COVER_OPEN);
        // A command without a data phase records 0 in CommandInfo.
        EXPECT_EQ(unit_.SenseData().get(SorrelSenseData::CommandInfo), 0u);
        const std::vector<Bytes> sent = commands();
        ASSERT_EQ(sent.size(), before + 2);
        EXPECT_EQ(sent.back(), wire({SR_OP_REQUEST_SENSE, 0, 0, 0, length, 0}));
    }
}

TEST_F(Transport, AFailingOrCheckedRequestSenseStartsNoFurtherSense)
{
    struct Case {
        const char *name;
        void (*script)(Transport &);
        int error;
    };
    // An aborted sense read gives SR_ERR_UNKNOWN and a failed sense control transfer gives
    // LLD_ERR_CANNOT_CONNECT. A sense that itself answers a check condition yields SR_ERR_BUSY
    // from its own block.
    const Case cases[] = {
        {"sense data phase fails",
         [](Transport &t) {
             t.acceptCommand();
             t.fake_->script(FakeOp::BulkIn, FakeStep::fail(ERROR_OPERATION_ABORTED));
             t.pipeResets(2);
         },
         SR_ERR_UNKNOWN},
        {"sense command phase fails",
         [](Transport &t) {
             t.fake_->script(FakeOp::Control, FakeStep::fail(ERROR_DEVICE_NOT_CONNECTED));
         },
         LLD_ERR_CANNOT_CONNECT},
        {"sense answers check condition",
         [](Transport &t) { t.readCommand(newSenseBlock(2, 0x80, 0x00), 2); }, SR_ERR_BUSY},
    };
    useNew();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = commands().size();
        commandWithStatus(2);
        c.script(*this);
        EXPECT_FALSE(unit_.DoSCSICommand(kReserveNew, 12, nullptr, 0, SR_DIR_NONE));
        EXPECT_EQ(unit_.LastError(), c.error);
        // Exactly two commands go out in each case: the original and one request sense, with no
        // sense of the sense.
        EXPECT_EQ(commands().size(), before + 2);
        EXPECT_EQ(unit_.m_bInSense, 0);
        EXPECT_EQ(unit_.StatusByte(), 2);
    }
}

TEST_F(Transport, TimeOutGivesTimeoutCodeAndCancelsAndResetsBothPipes)
{
    struct Case {
        const char *name;
        bool newGeneration;
        bool inDataPhase;
    };
    const Case cases[] = {
        {"classic data phase", false, true},
        {"New status phase", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sink_->clear();
        unit_.SetNewProtocol(c.newGeneration);
        // The 50 ms timeout keeps the never-completing steps short.
        unit_.SetTimeout(50);
        acceptCommand();
        // In the status-phase case the eight data bytes are delivered, so the hang falls on the
        // status read.
        if (!c.inDataPhase)
            deliver(Bytes(8, 1));
        // The bulk-in step never completes, so the wait runs out and yields LLD_ERR_TIMEOUT.
        fake_->script(FakeOp::BulkIn, FakeStep::never());
        pipeResets(2);
        const size_t resetsBefore = fake_->pipeResets().size();
        const BYTE cdb[12] = {SR_OP_READ};
        BYTE data[8];
        EXPECT_FALSE(unit_.DoSCSICommand(cdb, isNew() ? 12 : 10, data, 8, SR_DIR_READ));

        EXPECT_EQ(unit_.LastError(), LLD_ERR_TIMEOUT);
        EXPECT_EQ(fake_->pipeResets().size(), resetsBefore + 2);
        // Both pipes are cancelled and reset in the read-failure order.
        EXPECT_EQ(pipeActions(lines(kDeviceFeature)), kBothPipesFromRead);
        EXPECT_TRUE(logged(u"Timeout set to 50 ms", kDeviceFeature));
        EXPECT_TRUE(logged(c.inDataPhase ? u"Detected Read Data Phase failure"
                                         : u"Detected Read Status Phase failure"));
        EXPECT_TRUE(logged(u"Calling GetLastError(): Timeout Expired"));
    }
}

TEST_F(Transport, NewCommandPhaseFailureSkipsTheOtherPhasesWithoutRetry)
{
    struct Case {
        const char *name;
        FakeStep step;
        int error;
    };
    // Access denied is classed like a disconnection, and a control transfer that never completes
    // yields a time-out.
    const Case cases[] = {
        {"not connected", FakeStep::fail(ERROR_DEVICE_NOT_CONNECTED), LLD_ERR_CANNOT_CONNECT},
        {"access denied", FakeStep::fail(ERROR_ACCESS_DENIED), LLD_ERR_CANNOT_CONNECT},
        {"time-out", FakeStep::never(), LLD_ERR_TIMEOUT},
    };
    useNew();
    unit_.SetTimeout(50);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sink_->clear();
        const size_t before = fake_->controls().size();
        fake_->script(FakeOp::Control, c.step);
        BYTE data[4];
        EXPECT_FALSE(unit_.DoSCSICommand(kReserveNew, 12, data, 4, SR_DIR_READ));
        EXPECT_EQ(unit_.LastError(), c.error);
        // Exactly one control transfer goes out, so there is no retry. opens stays 1, so there is
        // no reopen either.
        EXPECT_EQ(fake_->controls().size(), before + 1);
        EXPECT_EQ(fake_->opens(), 1);
        EXPECT_TRUE(logged(u"Detected Write Command Phase failure"));
        // Only pipe 2 is cancelled, and the check after the loop shows that no pipe is reset.
        EXPECT_EQ(pipeActions(lines(kDeviceFeature)),
                  (std::vector<std::u16string> {u"Executing Cancel IO on Pipe 2"}));
    }
    EXPECT_TRUE(fake_->pipeResets().empty());
}

TEST_F(Transport, ClassicCommandPhaseReopensOnceAfterADisconnection)
{
    // The first bulk-out fails as disconnected. The transport reopens the device (opens becomes 2)
    // and writes the command again.
    fake_->script(FakeOp::BulkOut, FakeStep::fail(ERROR_DEVICE_NOT_CONNECTED));
    commandWithStatus(0);
    EXPECT_TRUE(unit_.DoSCSICommand(kTestUnitReady, 6, nullptr, 0, SR_DIR_NONE));
    EXPECT_EQ(fake_->opens(), 2);
    EXPECT_EQ(fake_->bulkWrites().size(), 2u);

    /* The reopen fails: no retry, and the device is gone. */
    fake_->script(FakeOp::BulkOut, FakeStep::fail(ERROR_DEVICE_NOT_CONNECTED));
    // This time the reopen fails, so no second write is made. The total is three writes, and the
    // device ends up closed.
    fake_->failNextOpen(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(unit_.DoSCSICommand(kTestUnitReady, 6, nullptr, 0, SR_DIR_NONE));
    EXPECT_EQ(unit_.LastError(), LLD_ERR_CANNOT_CONNECT);
    EXPECT_EQ(fake_->bulkWrites().size(), 3u);
    EXPECT_FALSE(device_.IsOpen());
}

TEST_F(Transport, ClassicStallResetsThePipeOnceAndRetriesOnce)
{
    // ERROR_GEN_FAILURE makes the transport reset the write pipe once and retry once.
    fake_->script(FakeOp::BulkOut, FakeStep::fail(ERROR_GEN_FAILURE));
    pipeResets(1);
    commandWithStatus(0);
    EXPECT_TRUE(unit_.DoSCSICommand(kTestUnitReady, 6, nullptr, 0, SR_DIR_NONE));
    EXPECT_EQ(fake_->pipeResets(), (std::vector<DWORD> {WRITE_DATA_PIPE}));
    EXPECT_EQ(fake_->bulkWrites().size(), 2u);

    fake_->script(FakeOp::BulkOut, FakeStep::fail(ERROR_GEN_FAILURE));
    pipeResets(1);
    // With both the first write and its retry failing, the transport gives up: two more writes for
    // a total of 4, and two write-pipe resets.
    fake_->script(FakeOp::BulkOut, FakeStep::fail(ERROR_GEN_FAILURE));
    EXPECT_FALSE(unit_.DoSCSICommand(kTestUnitReady, 6, nullptr, 0, SR_DIR_NONE));
    EXPECT_EQ(unit_.LastError(), LLD_ERR_CANNOT_CONNECT);
    EXPECT_EQ(fake_->pipeResets(), (std::vector<DWORD> {WRITE_DATA_PIPE, WRITE_DATA_PIPE}));
    EXPECT_EQ(fake_->bulkWrites().size(), 4u);
}

TEST_F(Transport, ADirectionWithoutDataIsCorrectedToNoDataPhase)
{
    BYTE buffer[4] {};
    struct Case {
        BYTE *data;
        DWORD length;
        DWORD direction;
    };
    // A null buffer with a length and a buffer with a zero length are both sent as commands
    // without a data phase.
    const Case cases[] = {{nullptr, 4, SR_DIR_READ}, {buffer, 0, SR_DIR_WRITE}};
    for (const Case &c : cases) {
        sink_->clear();
        commandWithStatus(0);
        EXPECT_TRUE(unit_.DoSCSICommand(kTestUnitReady, 6, c.data, c.length, c.direction));
        EXPECT_TRUE(logged(u"Detected no data condition and incorrect direction flag, correcting"));
        EXPECT_EQ(unit_.DataTransferred(), 0u);
    }
    // Each command makes one bulk write, the CDB alone, with no data write.
    EXPECT_EQ(fake_->bulkWrites().size(), 2u);
}

TEST_F(Transport, ACommandFailingBeforeItsStatusPhaseIsNotJudgedByThePreviousStatus)
{
    struct Case {
        const char *name;
        void (*script)(Transport &);
        int error;
    };
    const Case cases[] = {
        {"command phase",
         [](Transport &t) {
             t.fake_->script(FakeOp::Control, FakeStep::fail(ERROR_DEVICE_NOT_CONNECTED));
         },
         LLD_ERR_CANNOT_CONNECT},
        {"data phase",
         [](Transport &t) {
             t.acceptCommand();
             t.fake_->script(FakeOp::BulkIn, FakeStep::fail(WAIT_TIMEOUT));
             t.pipeResets(2);
         },
         LLD_ERR_TIMEOUT},
    };
    useNew();
    BYTE data[8];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first command ends in a check condition whose sense is 2/0x80/0x02, leaving the
        // status byte at 2 for the next command.
        commandWithStatus(2);
        readCommand(newSenseBlock(2, 0x80, 0x02));
        EXPECT_FALSE(unit_.DoSCSICommand(kReserveNew, 12, nullptr, 0, SR_DIR_NONE));
        ASSERT_EQ(unit_.StatusByte(), 2);
        sink_->clear();
        const size_t before = commands().size();

        c.script(*this);
        EXPECT_FALSE(unit_.DoSCSICommand(kReserveNew, 12, data, 8, SR_DIR_READ));
        EXPECT_EQ(unit_.LastError(), c.error);
        // Only the failing command is recorded. No request sense follows, even though the previous
        // status was 2.
        EXPECT_EQ(commands().size(), before + 1);
        EXPECT_FALSE(logged(u"Received a check condition status byte."));
        // ASC reads 0 rather than the stale 0x80, so the sense data were cleared.
        EXPECT_EQ(unit_.SenseData().get(SorrelSenseData::ASC), 0);
    }
}

TEST_F(Transport, AWriteDataPhaseSucceedsOnlyWhenAllOfItWasWritten)
{
    acceptCommand();
    // Only three of the eight bytes are written.
    fake_->script(FakeOp::BulkOut, FakeStep::completeShort(3));
    pipeResets(2);
    const BYTE cdb[10] = {SR_OP_SEND};
    BYTE data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(unit_.DoSCSICommand(cdb, 10, data, 8, SR_DIR_WRITE));
    EXPECT_EQ(unit_.LastError(), SR_ERR_UNKNOWN);
    // DataTransferred stays 0 even though three bytes went out.
    EXPECT_EQ(unit_.DataTransferred(), 0u);
    // A failed write resets the write pipe first, then the read pipe.
    EXPECT_EQ(fake_->pipeResets(), (std::vector<DWORD> {WRITE_DATA_PIPE, READ_DATA_PIPE}));
    EXPECT_TRUE(logged(u"Detected Write Data Phase failure"));
}

TEST_F(Transport, AFailedReadIsClassifiedAgainAfterThePipeResets)
{
    struct Case {
        const char *name;
        FakeStep secondReset;
        int error;
    };
    const Case cases[] = {
        {"device still there", FakeStep::complete(), SR_ERR_UNKNOWN},
        {"reset reveals the loss", FakeStep::fail(ERROR_DEVICE_NOT_CONNECTED),
         LLD_ERR_CANNOT_CONNECT},
    };
    const BYTE cdb[10] = {SR_OP_READ};
    BYTE data[8];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        acceptCommand();
        // The empty status fails the read. The first pipe reset is scripted to succeed, and the
        // second follows each case.
        deliver({});
        pipeResets(1);
        fake_->script(FakeOp::ResetPipe, c.secondReset);
        EXPECT_FALSE(unit_.DoSCSICommand(cdb, 10, data, 8, SR_DIR_READ));
        EXPECT_EQ(unit_.LastError(), c.error);
    }
    // Each case resets the read pipe, then the write pipe.
    EXPECT_EQ(
        fake_->pipeResets(),
        (std::vector<DWORD> {READ_DATA_PIPE, WRITE_DATA_PIPE, READ_DATA_PIPE, WRITE_DATA_PIPE}));
}

TEST_F(Transport, CommandsThatCannotBeSentFailWithoutIo)
{
    // A 13-byte CDB is over the twelve bytes the transport carries, and a null CDB is refused too.
    const BYTE cdb[13] = {SR_OP_INQUIRY};
    EXPECT_FALSE(unit_.DoSCSICommand(cdb, 13, nullptr, 0, SR_DIR_NONE));
    EXPECT_EQ(unit_.LastError(), SR_ERR_WRONG_PARAMETER);
    EXPECT_FALSE(unit_.DoSCSICommand(nullptr, 6, nullptr, 0, SR_DIR_NONE));
    EXPECT_EQ(unit_.LastError(), SR_ERR_WRONG_PARAMETER);

    // An interface bound to no device reports LLD_ERR_CANNOT_CONNECT from both calls.
    CSorrelInterface unbound;
    EXPECT_FALSE(unbound.DoSCSICommand(kTestUnitReady, 6, nullptr, 0, SR_DIR_NONE));
    EXPECT_EQ(unbound.LastError(), LLD_ERR_CANNOT_CONNECT);
    EXPECT_EQ(unbound.TranslateDeviceError(), LLD_ERR_CANNOT_CONNECT);
}

TEST_F(Transport, CommandsOfTwoInterfacesRunOneAtATime)
{
    auto otherFake = plugFake("other");
    CUSBDevice otherDevice;
    otherDevice.SetUniqueName(platform::device::interfacePath(entry("other")));
    ASSERT_TRUE(otherDevice.Open());
    CSorrelInterface other;
    ASSERT_TRUE(other.SetDeviceByType(&otherDevice, SR_DEVICE_USB));
    otherFake->script(FakeOp::BulkOut, FakeStep::complete());
    otherFake->script(FakeOp::BulkIn, FakeStep::complete({0}));

    acceptCommand();
    // The pend step holds the first command in its status read until release is called.
    fake_->script(FakeOp::BulkIn, FakeStep::pend({0}));
    BOOL first = FALSE;
    BOOL second = FALSE;
    std::thread holder(
        [&] { first = unit_.DoSCSICommand(kTestUnitReady, 6, nullptr, 0, SR_DIR_NONE); });
    // The loop waits up to about two seconds for the first command to be in flight before starting
    // the second.
    for (int i = 0; i < 2000 && fake_->inFlight() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(fake_->inFlight(), 1u);

    std::thread waiter(
        [&] { second = other.DoSCSICommand(kTestUnitReady, 6, nullptr, 0, SR_DIR_NONE); });
    // For 50 ms the second interface must write nothing, because the first command still holds the
    // process-wide lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(otherFake->bulkWrites().empty());
    // Releasing the read lets the first command finish, and the second one then runs.
    EXPECT_TRUE(fake_->release(FakeOp::BulkIn));
    holder.join();
    waiter.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(otherFake->bulkWrites().size(), 1u);
    otherDevice.Close();
    // The other fake must have consumed all its scripted steps.
    EXPECT_EQ(otherFake->unscripted(), 0u);
}

TEST_F(Transport, TranslateDeviceErrorByErrorAndHandleState)
{
    struct Case {
        DWORD error;
        bool open;
        int code;
    };
    // With an open handle an aborted operation is SR_ERR_UNKNOWN. Once the handle is closed it
    // becomes LLD_ERR_CANNOT_CONNECT, while a time-out stays LLD_ERR_TIMEOUT.
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, true, LLD_ERR_CANNOT_CONNECT},
        {ERROR_ACCESS_DENIED, true, LLD_ERR_CANNOT_CONNECT},
        {ERROR_GEN_FAILURE, true, LLD_ERR_CANNOT_CONNECT},
        {ERROR_DEVICE_NOT_CONNECTED, true, LLD_ERR_CANNOT_CONNECT},
        {WAIT_TIMEOUT, true, LLD_ERR_TIMEOUT},
        {ERROR_OPERATION_ABORTED, true, SR_ERR_UNKNOWN},
        {WAIT_TIMEOUT, false, LLD_ERR_TIMEOUT},
        {ERROR_OPERATION_ABORTED, false, LLD_ERR_CANNOT_CONNECT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.error << (c.open ? " open" : " closed"));
        // The handle stays closed once closed, so the closed cases come last.
        if (!c.open)
            device_.Close();
        device_.m_dwLastError = c.error;
        EXPECT_EQ(unit_.TranslateDeviceError(), c.code);
    }
}

/* A classic inquiry answer: the type byte and the announced length, the rest zero. */
Bytes inquiryAnswer(BYTE type, BYTE additionalLength, size_t size)
{
    // answer[4] is written unconditionally, so size must be at least 5.
    Bytes answer(size);
    answer[0] = type;
    answer[4] = additionalLength;
    return answer;
}

TEST_F(Transport, SetDeviceInquiresAgainWhenTheFirstTypeIsNoScanner)
{
    // The first 5-byte inquiry reports type 3, so a second 5-byte inquiry follows. Its type 6
    // leads to the full 159-byte read, even though 200 bytes are announced.
    readCommand(inquiryAnswer(3, 200, 5));
    readCommand(inquiryAnswer(6, 200, 5));
    Bytes full = inquiryAnswer(6, 200, 159);
    full[8] = 'D';
    readCommand(full);
    CSorrelInterface fresh;
    EXPECT_TRUE(fresh.SetDevice(&device_, nullptr, 0));

    EXPECT_EQ(commands(),
              (std::vector<Bytes> {wire({SR_OP_INQUIRY, 0, 0, 0, 5, 0}),
                                   wire({SR_OP_INQUIRY, 0, 0, 0, 5, 0}),
                                   wire({SR_OP_INQUIRY, 0, 0, 0, 159, 0})}));
    EXPECT_EQ(fresh.m_SorrelInq.get(SorrelInq::ProductQualifier), 6);
    EXPECT_EQ(fresh.m_SorrelInq.bytes[8], 'D');

    // When both short inquiries report type 3, SetDevice fails without a full inquiry, making five
    // commands in all.
    readCommand(inquiryAnswer(3, 200, 5));
    readCommand(inquiryAnswer(3, 200, 5));
    EXPECT_FALSE(fresh.SetDevice(&device_, nullptr, 0));
    EXPECT_EQ(commands().size(), 5u);
}

TEST_F(Transport, SetDeviceTakesACachedInquiryWithoutIo)
{
    SorrelInq cached;
    cached.bytes[0] = 6;
    cached.bytes[166] = 0x42;
    // The cached inquiry is copied whole and no command is issued. The 700 is not used for any
    // command here.
    EXPECT_TRUE(unit_.SetDevice(&device_, &cached, 700));
    EXPECT_EQ(Bytes(unit_.m_SorrelInq.bytes, unit_.m_SorrelInq.bytes + SorrelInq::kSize),
              Bytes(cached.bytes, cached.bytes + SorrelInq::kSize));
    EXPECT_TRUE(commands().empty());
}

TEST_F(Transport, SetDeviceRunsOneReadinessTestUnderItsTimeOutAndIgnoresItsResult)
{
    useNew();
    // SetDevice's first command is a New request sense for 44 bytes with byte 11 set to 1. It is
    // answered with a not-ready sense, which SetDevice ignores.
    readCommand(newSenseBlock(2, 0x04, 0x01));
    Bytes head(5);
    head[4] = 0x80;
    readCommand(head);
    Bytes block(0x80);
    block[5] = 6;
    readCommand(block);
    EXPECT_TRUE(unit_.SetDevice(&device_, nullptr, 700));

    // 700 ms applies to that first command only. The timeout is then set to 5000 ms twice and
    // stays there.
    EXPECT_EQ(unit_.Timeout(), 5000u);
    const std::vector<std::u16string> timeouts = deviceLines(u"Timeout set to");
    EXPECT_EQ(timeouts,
              (std::vector<std::u16string> {u"Timeout set to 700 ms", u"Timeout set to 5000 ms",
                                            u"Timeout set to 5000 ms"}));
    EXPECT_EQ(commands().front(),
              wire({SR_OP_REQUEST_SENSE_NEW, 0, 0, 0, 0, 0, 0, 0, 0, 0, 44, 1}));
}

TEST_F(Transport, SetDeviceBindsOnlyAUsbDevice)
{
    CDevice plain;
    // A device that is not USB and a null device are both refused without I/O, and the interface
    // stays unbound.
    EXPECT_FALSE(unit_.SetDevice(&plain, nullptr, 700));
    EXPECT_FALSE(unit_.SetDevice(nullptr, nullptr, 0));
    EXPECT_TRUE(commands().empty());
    EXPECT_FALSE(unit_.DoSCSICommand(kTestUnitReady, 6, nullptr, 0, SR_DIR_NONE));
    EXPECT_EQ(unit_.LastError(), LLD_ERR_CANNOT_CONNECT);
}

} // namespace
} // namespace sorrel_test
