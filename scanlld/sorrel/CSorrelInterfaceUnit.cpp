/*
 * CSorrelInterface: readiness, sense, identification, media check, unit control and the scan
 * window, in both generations.
 *
 * Decisions:
 * - Exit lines read "<log name> Exit. [TRUE|FALSE]", as the command dumps' exit line does.
 * - Answers are converted from the bytes that arrived only: sense blocks and the New inquiry
 *   block start zeroed, a failed REQUEST SENSE leaves an empty record, and out-values (media
 *   status) are written only after a success.
 * - The classic INQUIRY reads the announced length only when the first INQUIRY succeeded and
 *   named a scanner.
 * - The New readiness test keeps the transport's LLD_ERR_TIMEOUT when its REQUEST SENSE times
 *   out (any other failure is LLD_ERR_CANNOT_CONNECT), so the readiness wait ends at once on
 *   both generations.
 * - The New media check keeps the transport's code when its follow-up REQUEST SENSE fails
 *   (mapping the empty sense record would report "No Sense Information").
 * - The classic SET WINDOW refuses a Data.Length that reaches past the record
 *   (SR_ERR_PARAM_LIST_LENGTH), without I/O.
 */
#include "scanlld/sorrel/CSorrelInterface.h"

#include <algorithm>

namespace {

// CDB lengths: six bytes for the short classic commands, ten for SET WINDOW and OBJECT POSITION,
// and twelve for every New command.
constexpr DWORD kShortCommand = 6;
constexpr DWORD kClassicCommand = 10;
constexpr DWORD kNewCommand = 12;

/* Bytes of the New CDBs. */
constexpr size_t kNewLengthByte = 10;
// Byte 10 of a New CDB carries the transfer length as a single byte, and byte 11 carries a flag or
// control value.
constexpr size_t kNewFlagByte = 11;
/* Bytes of the classic 6-byte CDBs. */
constexpr size_t kCheckTypeByte = 3;
constexpr size_t kAllocationByte = 4;
constexpr size_t kControlByte = 5;

// Only the low nibble of the sense key byte is the key; the upper bits play no part in the
// readiness decision.
constexpr BYTE kSenseKeyMask = 0x0F;
// Sense allocation lengths are 22 bytes classic and 32 extended. The receive buffer in
// RequestSense is sized for the larger one.
constexpr BYTE kClassicSenseLength = 22;
constexpr BYTE kExtendedSenseLength = 32;
// The New media-check answer is five bytes, with the status in its last byte.
constexpr BYTE kMediaCheckNewLength = 5;
constexpr size_t kMediaStatusByte = 4;
constexpr BYTE kScanControl = 0x80;
constexpr BYTE kResetControl = 0x01;
constexpr BYTE kWindowHeaderLength = 8;
constexpr size_t kWindowLengthByte = 8;
constexpr BYTE kInquiryHeadLength = 5;

// WaitForUnitReady holds this timeout value for the wait and makes at most this many readiness
// tests.
constexpr DWORD kReadyWaitTimeout = 3000;
constexpr int kReadyTries = 10;

} // namespace

// Only the opcode is sent, with no data. Readiness is simply whether the command succeeds, and the
// outcome members are whatever DoSCSICommand leaves.
BOOL CSorrelInterface::TestUnitReady()
{
    LOG_INFO(u"TestUnitReady Entered.");
    const BYTE cdb[kShortCommand] = {SR_OP_TEST_UNIT_READY};
    const BOOL result = DoSCSICommand(cdb, kShortCommand, nullptr, 0, SR_DIR_NONE);
    LOG_INFO(u"TestUnitReady Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::TestUnitReadyNew()
{
    LOG_INFO(u"TestUnitReady Entered.");
    if (!RequestSenseNew(m_SenseData, FALSE)) {
        if (m_nLastError != LLD_ERR_TIMEOUT)
            m_nLastError = LLD_ERR_CANNOT_CONNECT;
        return FALSE;
    }
    // m_nLastError is set from the sense even when the unit is ready: key 0 with ASC/ASCQ 00/00
    // maps to SR_ERR_NO_SENSE while TRUE is returned. A listed pair can set a different code, but
    // the return depends on the key alone.
    m_nLastError = MapSenseToError(m_SenseData);
    return (m_SenseData.get(SorrelSenseData::SenseKey) & kSenseKeyMask) == 0;
}

BOOL CSorrelInterface::RequestSense(SorrelSenseData &senseData)
{
    LOG_INFO(u"RequestSense Entered");
    // m_bInSense is 1 only while the REQUEST SENSE is in flight, and it is reset to 0 on both
    // success and failure.
    m_bInSense = 1;
    const BYTE length = m_bExtendedFormat ? kExtendedSenseLength : kClassicSenseLength;
    BYTE cdb[kShortCommand] = {SR_OP_REQUEST_SENSE};
    cdb[kAllocationByte] = length;
    // The buffer is zeroed and sized for 32 bytes so either allocation length fits.
    BYTE wire[kExtendedSenseLength] {};
    senseData.clear();
    const BOOL result = DoSCSICommand(cdb, kShortCommand, wire, length, SR_DIR_READ);
    if (result) {
        ConvertSenseData(wire, m_dwDataTransferred, senseData);
        LOGDATA_INFO(u"%s", senseData.Dump().c_str());
    }
    m_bInSense = 0;
    LOG_INFO(u"RequestSense Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::RequestSenseNew(SorrelSenseData &senseData, BOOL automatic)
{
    LOG_INFO(u"RequestSense Entered");
    m_bInSense = 1;
    senseData.clear();
    BYTE cdb[kNewCommand] = {SR_OP_REQUEST_SENSE_NEW};
    cdb[kNewLengthByte] = kSenseDataNewSize;
    // Byte 11 is 0 for an automatic sense and 1 otherwise. TestUnitReadyNew and MediaCheckNew both
    // pass FALSE, so they send 1.
    cdb[kNewFlagByte] = automatic ? 0 : 1;
    BYTE block[kSenseDataNewSize] {};
    const BOOL result = DoSCSICommand(cdb, kNewCommand, block, kSenseDataNewSize, SR_DIR_READ);
    if (result) {
        ConvertSenseDataNew(block, m_dwDataTransferred, senseData);
        LOGDATA_INFO(u"%s", senseData.Dump().c_str());
    }
    m_bInSense = 0;
    LOG_INFO(u"RequestSense Exit. [%s]", FormatBoolForLog(result));
    return result;
}

int CSorrelInterface::WaitForUnitReady()
{
    // The scope object is held for the whole loop with kReadyWaitTimeout, so every test in it runs
    // under that value.
    CommandTimeoutScope wait(*this, kReadyWaitTimeout);
    int result = 0;
    // Up to 10 tries run back to back with no pause, and 0 means ready. Otherwise the result is
    // the m_nLastError of the last failed try. LLD_ERR_TIMEOUT stops the loop early, so a time-out
    // on try 2 returns after two tries.
    for (int attempt = 0; attempt < kReadyTries; ++attempt) {
        if (TestUnitReadyAuto()) {
            result = 0;
            break;
        }
        result = m_nLastError;
        if (result == LLD_ERR_TIMEOUT)
            break;
    }
    return result;
}

BOOL CSorrelInterface::Inquiry(SorrelInq &inquiry)
{
    LOG_INFO(u"Inquiry Entered");
    // The byte is cleared first, so a first answer that does not fill it is not taken for a
    // scanner and cannot trigger the second read.
    inquiry.set(SorrelInq::ProductQualifier, BYTE {0});
    BYTE cdb[kShortCommand] = {SR_OP_INQUIRY};
    cdb[kAllocationByte] = kInquiryHeadLength;
    BOOL result = DoSCSICommand(cdb, kShortCommand, inquiry.bytes, kInquiryHeadLength, SR_DIR_READ);
    // For a device that is not a scanner, the first command's result is returned, with only the
    // 5-byte head read and left unconverted.
    if (result && inquiry.get(SorrelInq::ProductQualifier) == SorrelInq::kScannerType) {
        // The head is converted so AdditionalLength can be read in host order. The second read
        // then overwrites the same bytes in wire order, and they are converted once more.
        SwapSorrelInq(inquiry);
        const size_t length
            = SorrelInqClassicRequestLength(inquiry.get(SorrelInq::AdditionalLength));
        // The request length is narrowed to the CDB's single allocation byte.
        cdb[kAllocationByte] = static_cast<BYTE>(length);
        result = DoSCSICommand(cdb, kShortCommand, inquiry.bytes, static_cast<DWORD>(length),
                               SR_DIR_READ);
        if (result) {
            SwapSorrelInq(inquiry);
            LOGDATA_INFO(u"%s", inquiry.Dump().c_str());
        }
    }
    LOG_INFO(u"Inquiry Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::InquiryNew(SorrelInq &inquiry)
{
    LOG_INFO(u"Inquiry Entered");
    SorrelInqNew block;
    BYTE cdb[kNewCommand] = {SR_OP_INQUIRY_NEW};
    cdb[kNewLengthByte] = SorrelInqNew::kHeadLength;
    BOOL result
        = DoSCSICommand(cdb, kNewCommand, block.bytes, SorrelInqNew::kHeadLength, SR_DIR_READ);
    // The record size is read big-endian from the raw head, before any conversion: bytes 01 20
    // give 288.
    const WORD size = static_cast<WORD>(block.bytes[SorrelInqNew::RecordSize.offset] << 8
                                        | block.bytes[SorrelInqNew::RecordSize.offset + 1]);
    // A successful head whose size does not exceed kHeadLength returns TRUE without filling
    // inquiry or m_abyInqLevels.
    if (result && size > SorrelInqNew::kHeadLength) {
        // The block is cleared so that bytes beyond what the second read delivers stay zero.
        // FillSorrelInqFromNew is also given m_dwDataTransferred.
        block.clear();
        const size_t length = SorrelInqNewRequestLength(size);
        cdb[kNewLengthByte] = static_cast<BYTE>(length);
        result
            = DoSCSICommand(cdb, kNewCommand, block.bytes, static_cast<DWORD>(length), SR_DIR_READ);
        if (result) {
            SwapSorrelInq(block);
            FillSorrelInqFromNew(block, m_dwDataTransferred, inquiry);
            // The KeptLevels bytes are copied from the block after SwapSorrelInq has converted it.
            std::copy_n(block.bytes + SorrelInqNew::KeptLevels.offset,
                        SorrelInqNew::KeptLevels.length, m_abyInqLevels);
            LOGDATA_INFO(u"%s", inquiry.Dump().c_str());
        }
    }
    LOG_INFO(u"Inquiry Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::MediaCheck(BYTE *status, BYTE checkType)
{
    LOG_INFO(u"MediaCheck Entered");
    LOG_INFO(u"Check Type: 0x%02X", unsigned {checkType});
    BYTE cdb[kShortCommand] = {SR_OP_MEDIA_CHECK};
    // checkType goes in CDB byte 3, and a single status byte is requested. status is written only
    // after success and only when it is non-null.
    cdb[kCheckTypeByte] = checkType;
    cdb[kAllocationByte] = 1;
    BYTE value = 0;
    const BOOL result = DoSCSICommand(cdb, kShortCommand, &value, 1, SR_DIR_READ);
    if (result) {
        LOG_INFO(u"ADF Status : 0x%02X", unsigned {value});
        if (status)
            *status = value;
    }
    LOG_INFO(u"MediaCheck Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::MediaCheckNew(BYTE *status)
{
    LOG_INFO(u"MediaCheck Entered");
    BYTE cdb[kNewCommand] = {SR_OP_MEDIA_CHECK_NEW};
    cdb[kNewLengthByte] = kMediaCheckNewLength;
    BYTE block[kMediaCheckNewLength] {};
    BOOL result = DoSCSICommand(cdb, kNewCommand, block, kMediaCheckNewLength, SR_DIR_READ);
    if (result) {
        // The status is stored before the follow-up sense, so a caller can receive a status of 0
        // together with a FALSE return.
        const BYTE value = block[kMediaStatusByte];
        LOG_INFO(u"ADF Status : 0x%02X", unsigned {value});
        if (status)
            *status = value;
        // Only a status of 0 asks for sense. The check then succeeds only if the sense maps to
        // SR_ERR_OK or SR_ERR_NO_SENSE; for example, ASC/ASCQ 80/03 gives SR_ERR_NO_DOCUMENT and
        // FALSE. Any nonzero status returns TRUE without asking for sense.
        if (value == 0) {
            result = RequestSenseNew(m_SenseData, FALSE);
            if (result) {
                m_nLastError = MapSenseToError(m_SenseData);
                result = m_nLastError == SR_ERR_OK || m_nLastError == SR_ERR_NO_SENSE;
            }
        }
    }
    LOG_INFO(u"MediaCheck Exit. [%s]", FormatBoolForLog(result));
    return result;
}

// Shared by the four reserve and release entry points. The CDB array is always 12 bytes, but a
// classic command sends only the first 6, with control in byte 5, while a New one sends all 12,
// with control in byte 11.
BOOL CSorrelInterface::unitControl(const WCHAR *name, BYTE opcode, bool newCommand, BYTE control)
{
    LOG_INFO(u"%s Entered", name);
    LOG_INFO(u"Control: 0x%02X", unsigned {control});
    BYTE cdb[kNewCommand] = {opcode};
    cdb[newCommand ? kNewFlagByte : kControlByte] = control;
    const BOOL result
        = DoSCSICommand(cdb, newCommand ? kNewCommand : kShortCommand, nullptr, 0, SR_DIR_NONE);
    LOG_INFO(u"%s Exit. [%s]", name, FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::ReserveUnit(BYTE control)
{
    return unitControl(u"ReserveUnit", SR_OP_RESERVE_UNIT, false, control);
}

BOOL CSorrelInterface::ReserveUnitNew(BYTE control)
{
    return unitControl(u"ReserveUnit", SR_OP_RESERVE_UNIT_NEW, true, control);
}

BOOL CSorrelInterface::ReleaseUnit(BYTE control)
{
    return unitControl(u"ReleaseUnit", SR_OP_RELEASE_UNIT, false, control);
}

BOOL CSorrelInterface::ReleaseUnitNew(BYTE control)
{
    return unitControl(u"ReleaseUnit", SR_OP_RELEASE_UNIT_NEW, true, control);
}

BOOL CSorrelInterface::Scan()
{
    LOG_INFO(u"Scan Entered");
    LOGDATA_INFO(u"Preview: [%s]\nQuality: [%s]\n", FormatBoolForLog(FALSE),
                 FormatBoolForLog(TRUE));
    BYTE cdb[kShortCommand] = {SR_OP_SCAN};
    // Control byte 5 is fixed at 0x80. The preview and quality values in the log line above are
    // constants, not read from any state.
    cdb[kControlByte] = kScanControl;
    const BOOL result = DoSCSICommand(cdb, kShortCommand, nullptr, 0, SR_DIR_NONE);
    LOG_INFO(u"Scan Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::ObjectPosition()
{
    LOG_INFO(u"ObjectPosition Entered");
    const BYTE cdb[kClassicCommand] = {SR_OP_OBJECT_POSITION};
    // This logs byte 1 of the CDB, which the initializer leaves at 0.
    LOG_INFO(u"Position: 0x%02X", unsigned {cdb[1]});
    const BOOL result = DoSCSICommand(cdb, kClassicCommand, nullptr, 0, SR_DIR_NONE);
    LOG_INFO(u"ObjectPosition Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::ObjectPositionNew()
{
    LOG_INFO(u"ObjectPosition Entered");
    // No command is issued and TRUE is returned, so on the New protocol this step always reports
    // success.
    LOG_INFO(u"Function not supported");
    LOG_INFO(u"ObjectPosition Exit. [%s]", FormatBoolForLog(TRUE));
    return TRUE;
}

BOOL CSorrelInterface::ResetUnit()
{
    LOG_INFO(u"Reset Unit Entered");
    // The reset is the TEST UNIT READY opcode with control byte 5 set to 0x01.
    BYTE cdb[kShortCommand] = {SR_OP_TEST_UNIT_READY};
    cdb[kControlByte] = kResetControl;
    const BOOL result = DoSCSICommand(cdb, kShortCommand, nullptr, 0, SR_DIR_NONE);
    LOG_INFO(u"Reset Unit Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::ResetFWNew()
{
    LOG_INFO(u"ResetFWNew Entered");
    const BYTE cdb[kNewCommand] = {SR_OP_RESET_FW_NEW};
    /* Issued as a write without data; the transport turns it into a command without data. */
    const BOOL result = DoSCSICommand(cdb, kNewCommand, nullptr, 0, SR_DIR_WRITE);
    LOG_INFO(u"ResetFWNew Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::SetWindow(SorrelWindowData &window)
{
    LOG_INFO(u"SetWindow Entered");
    LOGDATA_INFO(u"%s", window.Dump().c_str());
    // The length is read in host order before the swap. The check keeps the 8-byte header plus the
    // descriptor inside the record; for example, a descriptor length of 64 sends 72 bytes and puts
    // 72 in CDB byte 8. A refusal sets only m_nLastError.
    const WORD descriptorLength = window.get(SorrelWindowData::Data::Length);
    BOOL result = FALSE;
    if (kWindowHeaderLength + size_t {descriptorLength} > SorrelWindowData::kSize) {
        m_nLastError = SR_ERR_PARAM_LIST_LENGTH;
    } else {
        BYTE cdb[kClassicCommand] = {SR_OP_SET_WINDOW};
        cdb[kWindowLengthByte] = static_cast<BYTE>(descriptorLength + kWindowHeaderLength);
        // The record is converted to wire order just for the transfer and back afterwards, so the
        // caller gets host order again whatever the result.
        SwapWindowData(window);
        result = DoSCSICommand(cdb, kClassicCommand, window.bytes,
                               kWindowHeaderLength + descriptorLength, SR_DIR_WRITE);
        SwapWindowData(window);
    }
    LOG_INFO(u"SetWindow Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::SetWindowNew(SorrelWindowData &window)
{
    LOG_INFO(u"SetWindow Entered");
    SorrelWindowDataNew block;
    BuildWindowDataNew(window, block);
    // m_bNoFeederWindow is taken from the built block before SwapWindowData, while FeederCode is
    // still in host order.
    m_bNoFeederWindow = block.get(SorrelWindowDataNew::FeederCode) == 0;
    SwapWindowData(block);
    BYTE cdb[kNewCommand] = {SR_OP_SET_WINDOW_NEW};
    cdb[kNewLengthByte] = SorrelWindowDataNew::kSize;
    const BOOL result
        = DoSCSICommand(cdb, kNewCommand, block.bytes, SorrelWindowDataNew::kSize, SR_DIR_WRITE);
    LOG_INFO(u"SetWindow Exit. [%s]", FormatBoolForLog(result));
    return result;
}
