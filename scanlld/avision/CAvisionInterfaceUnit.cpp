/*
 * CAvisionInterface: readiness, sense, identification, media check, unit control and the scan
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
 *   (AV_ERR_PARAM_LIST_LENGTH), without I/O.
 */
#include "scanlld/avision/CAvisionInterface.h"

#include <algorithm>

namespace {

// Lengths of the command blocks: the classic 6-byte and 10-byte CDBs and the 12-byte CDB of every
// New command.
constexpr DWORD kShortCommand = 6;
constexpr DWORD kClassicCommand = 10;
constexpr DWORD kNewCommand = 12;

/* Bytes of the New CDBs. */
constexpr size_t kNewLengthByte = 10;
// The New CDBs carry their per-call flag here: the automatic flag of RequestSenseNew and the
// control byte of the New reserve and release commands.
constexpr size_t kNewFlagByte = 11;
/* Bytes of the classic 6-byte CDBs. */
constexpr size_t kCheckTypeByte = 3;
constexpr size_t kAllocationByte = 4;
constexpr size_t kControlByte = 5;

// The sense key sits in the low four bits of its byte; TestUnitReadyNew reports ready only when
// those bits are zero.
constexpr BYTE kSenseKeyMask = 0x0F;
// RequestSense asks for 22 or 32 bytes by m_bExtendedFormat, and its buffer is sized for the
// larger so either length fits.
constexpr BYTE kClassicSenseLength = 22;
constexpr BYTE kExtendedSenseLength = 32;
// The New media check reads a 5-byte block whose last byte (index 4) is the feeder status.
constexpr BYTE kMediaCheckNewLength = 5;
constexpr size_t kMediaStatusByte = 4;
constexpr BYTE kScanControl = 0x80;
// ResetUnit sends TEST UNIT READY with this value in the control byte, not a separate opcode.
constexpr BYTE kResetControl = 0x01;
// An 8-byte header precedes the window descriptor; CDB byte 8 carries header plus descriptor
// length.
constexpr BYTE kWindowHeaderLength = 8;
constexpr size_t kWindowLengthByte = 8;
// Five bytes are enough for the classic INQUIRY to return the qualifier and the additional length
// that sizes the second read.
constexpr BYTE kInquiryHeadLength = 5;

// WaitForUnitReady runs up to ten readiness tests, each under a 3000 ms command time-out.
constexpr DWORD kReadyWaitTimeout = 3000;
constexpr int kReadyTries = 10;

} // namespace

BOOL CAvisionInterface::TestUnitReady()
{
    LOG_INFO(u"TestUnitReady Entered.");
    const BYTE cdb[kShortCommand] = {AV_OP_TEST_UNIT_READY};
    const BOOL result = DoSCSICommand(cdb, kShortCommand, nullptr, 0, AV_DIR_NONE);
    LOG_INFO(u"TestUnitReady Exit. [%s]", FormatBoolForLog(result));
    return result;
}

// Readiness on the New generation is taken from a non-automatic REQUEST SENSE instead of a TEST
// UNIT READY command.
BOOL CAvisionInterface::TestUnitReadyNew()
{
    LOG_INFO(u"TestUnitReady Entered.");
    // Keeping LLD_ERR_TIMEOUT lets WaitForUnitReady stop after this try instead of running all
    // ten.
    if (!RequestSenseNew(m_SenseData, FALSE)) {
        if (m_nLastError != LLD_ERR_TIMEOUT)
            m_nLastError = LLD_ERR_CANNOT_CONNECT;
        return FALSE;
    }
    // The mapped code is stored even when the unit is ready, so m_nLastError holds this answer's
    // code either way.
    m_nLastError = MapSenseToError(m_SenseData);
    return (m_SenseData.get(AvisionSenseData::SenseKey) & kSenseKeyMask) == 0;
}

BOOL CAvisionInterface::RequestSense(AvisionSenseData &senseData)
{
    LOG_INFO(u"RequestSense Entered");
    // m_bInSense stays set only while the sense command runs and is cleared whether it succeeds or
    // fails.
    m_bInSense = 1;
    const BYTE length = m_bExtendedFormat ? kExtendedSenseLength : kClassicSenseLength;
    BYTE cdb[kShortCommand] = {AV_OP_REQUEST_SENSE};
    cdb[kAllocationByte] = length;
    BYTE wire[kExtendedSenseLength] {};
    // Clearing before the I/O means a failed command leaves an empty record rather than the
    // previous sense.
    senseData.clear();
    const BOOL result = DoSCSICommand(cdb, kShortCommand, wire, length, AV_DIR_READ);
    if (result) {
        // Only the m_dwDataTransferred bytes that arrived are converted; the rest of the zeroed
        // wire buffer is ignored.
        ConvertSenseData(wire, m_dwDataTransferred, senseData);
        LOGDATA_INFO(u"%s", senseData.Dump().c_str());
    }
    m_bInSense = 0;
    LOG_INFO(u"RequestSense Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CAvisionInterface::RequestSenseNew(AvisionSenseData &senseData, BOOL automatic)
{
    LOG_INFO(u"RequestSense Entered");
    m_bInSense = 1;
    senseData.clear();
    BYTE cdb[kNewCommand] = {AV_OP_REQUEST_SENSE_NEW};
    cdb[kNewLengthByte] = kSenseDataNewSize;
    // The flag byte is 1 for a requested sense and 0 for an automatic one.
    cdb[kNewFlagByte] = automatic ? 0 : 1;
    BYTE block[kSenseDataNewSize] {};
    const BOOL result = DoSCSICommand(cdb, kNewCommand, block, kSenseDataNewSize, AV_DIR_READ);
    if (result) {
        ConvertSenseDataNew(block, m_dwDataTransferred, senseData);
        LOGDATA_INFO(u"%s", senseData.Dump().c_str());
    }
    m_bInSense = 0;
    LOG_INFO(u"RequestSense Exit. [%s]", FormatBoolForLog(result));
    return result;
}

// Returns 0 as soon as a test passes, otherwise the last test's m_nLastError. Example: two
// not-ready answers then a ready one answer 0; a time-out on the first try answers LLD_ERR_TIMEOUT
// after one try.
int CAvisionInterface::WaitForUnitReady()
{
    CommandTimeoutScope wait(*this, kReadyWaitTimeout);
    int result = 0;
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

BOOL CAvisionInterface::Inquiry(AvisionInq &inquiry)
{
    LOG_INFO(u"Inquiry Entered");
    // Zeroing the qualifier keeps a stale scanner type from passing the check below when the head
    // read does not write it.
    inquiry.set(AvisionInq::ProductQualifier, BYTE {0});
    BYTE cdb[kShortCommand] = {AV_OP_INQUIRY};
    cdb[kAllocationByte] = kInquiryHeadLength;
    BOOL result = DoSCSICommand(cdb, kShortCommand, inquiry.bytes, kInquiryHeadLength, AV_DIR_READ);
    if (result && inquiry.get(AvisionInq::ProductQualifier) == AvisionInq::kScannerType) {
        // The head is swapped to host order before AdditionalLength is read; the full read then
        // overwrites those bytes, so they are swapped again after it.
        SwapAvisionInq(inquiry);
        const size_t length
            = AvisionInqClassicRequestLength(inquiry.get(AvisionInq::AdditionalLength));
        cdb[kAllocationByte] = static_cast<BYTE>(length);
        result = DoSCSICommand(cdb, kShortCommand, inquiry.bytes, static_cast<DWORD>(length),
                               AV_DIR_READ);
        if (result) {
            SwapAvisionInq(inquiry);
            LOGDATA_INFO(u"%s", inquiry.Dump().c_str());
        }
    }
    LOG_INFO(u"Inquiry Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CAvisionInterface::InquiryNew(AvisionInq &inquiry)
{
    LOG_INFO(u"Inquiry Entered");
    AvisionInqNew block;
    BYTE cdb[kNewCommand] = {AV_OP_INQUIRY_NEW};
    cdb[kNewLengthByte] = AvisionInqNew::kHeadLength;
    BOOL result
        = DoSCSICommand(cdb, kNewCommand, block.bytes, AvisionInqNew::kHeadLength, AV_DIR_READ);
    // RecordSize is read big-endian straight from the raw bytes, before any swap; it is only used
    // when the head read succeeded.
    const WORD size = static_cast<WORD>(block.bytes[AvisionInqNew::RecordSize.offset] << 8
                                        | block.bytes[AvisionInqNew::RecordSize.offset + 1]);
    // A record no longer than the head answers TRUE without a second read, leaving inquiry and
    // m_abyInqLevels unchanged.
    if (result && size > AvisionInqNew::kHeadLength) {
        // Clearing keeps bytes beyond what the device returns at zero.
        block.clear();
        const size_t length = AvisionInqNewRequestLength(size);
        cdb[kNewLengthByte] = static_cast<BYTE>(length);
        result
            = DoSCSICommand(cdb, kNewCommand, block.bytes, static_cast<DWORD>(length), AV_DIR_READ);
        if (result) {
            SwapAvisionInq(block);
            FillAvisionInqFromNew(block, m_dwDataTransferred, inquiry);
            // The inquiry levels are kept in m_abyInqLevels alongside the converted record.
            std::copy_n(block.bytes + AvisionInqNew::KeptLevels.offset,
                        AvisionInqNew::KeptLevels.length, m_abyInqLevels);
            LOGDATA_INFO(u"%s", inquiry.Dump().c_str());
        }
    }
    LOG_INFO(u"Inquiry Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CAvisionInterface::MediaCheck(BYTE *status, BYTE checkType)
{
    LOG_INFO(u"MediaCheck Entered");
    LOG_INFO(u"Check Type: 0x%02X", unsigned {checkType});
    BYTE cdb[kShortCommand] = {AV_OP_MEDIA_CHECK};
    cdb[kCheckTypeByte] = checkType;
    cdb[kAllocationByte] = 1;
    BYTE value = 0;
    const BOOL result = DoSCSICommand(cdb, kShortCommand, &value, 1, AV_DIR_READ);
    if (result) {
        LOG_INFO(u"ADF Status : 0x%02X", unsigned {value});
        // status may be null; it is written only after a successful read.
        if (status)
            *status = value;
    }
    LOG_INFO(u"MediaCheck Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CAvisionInterface::MediaCheckNew(BYTE *status)
{
    LOG_INFO(u"MediaCheck Entered");
    BYTE cdb[kNewCommand] = {AV_OP_MEDIA_CHECK_NEW};
    cdb[kNewLengthByte] = kMediaCheckNewLength;
    BYTE block[kMediaCheckNewLength] {};
    BOOL result = DoSCSICommand(cdb, kNewCommand, block, kMediaCheckNewLength, AV_DIR_READ);
    if (result) {
        const BYTE value = block[kMediaStatusByte];
        LOG_INFO(u"ADF Status : 0x%02X", unsigned {value});
        if (status)
            *status = value;
        // A status of 0 is checked through REQUEST SENSE: the call succeeds only when the sense
        // maps to AV_ERR_OK or AV_ERR_NO_SENSE, and a failed sense keeps the transport's code.
        if (value == 0) {
            result = RequestSenseNew(m_SenseData, FALSE);
            if (result) {
                m_nLastError = MapSenseToError(m_SenseData);
                result = m_nLastError == AV_ERR_OK || m_nLastError == AV_ERR_NO_SENSE;
            }
        }
    }
    LOG_INFO(u"MediaCheck Exit. [%s]", FormatBoolForLog(result));
    return result;
}

// Shared by the four reserve and release commands; the 12-byte CDB serves both forms, the classic
// one sending only its first six bytes with the control at byte 5.
BOOL CAvisionInterface::unitControl(const WCHAR *name, BYTE opcode, bool newCommand, BYTE control)
{
    LOG_INFO(u"%s Entered", name);
    LOG_INFO(u"Control: 0x%02X", unsigned {control});
    BYTE cdb[kNewCommand] = {opcode};
    cdb[newCommand ? kNewFlagByte : kControlByte] = control;
    const BOOL result
        = DoSCSICommand(cdb, newCommand ? kNewCommand : kShortCommand, nullptr, 0, AV_DIR_NONE);
    LOG_INFO(u"%s Exit. [%s]", name, FormatBoolForLog(result));
    return result;
}

BOOL CAvisionInterface::ReserveUnit(BYTE control)
{
    return unitControl(u"ReserveUnit", AV_OP_RESERVE_UNIT, false, control);
}

BOOL CAvisionInterface::ReserveUnitNew(BYTE control)
{
    return unitControl(u"ReserveUnit", AV_OP_RESERVE_UNIT_NEW, true, control);
}

BOOL CAvisionInterface::ReleaseUnit(BYTE control)
{
    return unitControl(u"ReleaseUnit", AV_OP_RELEASE_UNIT, false, control);
}

BOOL CAvisionInterface::ReleaseUnitNew(BYTE control)
{
    return unitControl(u"ReleaseUnit", AV_OP_RELEASE_UNIT_NEW, true, control);
}

BOOL CAvisionInterface::Scan()
{
    LOG_INFO(u"Scan Entered");
    // The logged preview and quality values are fixed; the CDB below carries only the control
    // byte.
    LOGDATA_INFO(u"Preview: [%s]\nQuality: [%s]\n", FormatBoolForLog(FALSE),
                 FormatBoolForLog(TRUE));
    BYTE cdb[kShortCommand] = {AV_OP_SCAN};
    cdb[kControlByte] = kScanControl;
    const BOOL result = DoSCSICommand(cdb, kShortCommand, nullptr, 0, AV_DIR_NONE);
    LOG_INFO(u"Scan Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CAvisionInterface::ObjectPosition()
{
    LOG_INFO(u"ObjectPosition Entered");
    const BYTE cdb[kClassicCommand] = {AV_OP_OBJECT_POSITION};
    // cdb[1] is always zero here, so the position logged is always 0x00.
    LOG_INFO(u"Position: 0x%02X", unsigned {cdb[1]});
    const BOOL result = DoSCSICommand(cdb, kClassicCommand, nullptr, 0, AV_DIR_NONE);
    LOG_INFO(u"ObjectPosition Exit. [%s]", FormatBoolForLog(result));
    return result;
}

// The New generation has no object-position command; this answers TRUE without any I/O.
BOOL CAvisionInterface::ObjectPositionNew()
{
    LOG_INFO(u"ObjectPosition Entered");
    LOG_INFO(u"Function not supported");
    LOG_INFO(u"ObjectPosition Exit. [%s]", FormatBoolForLog(TRUE));
    return TRUE;
}

BOOL CAvisionInterface::ResetUnit()
{
    LOG_INFO(u"Reset Unit Entered");
    BYTE cdb[kShortCommand] = {AV_OP_TEST_UNIT_READY};
    cdb[kControlByte] = kResetControl;
    const BOOL result = DoSCSICommand(cdb, kShortCommand, nullptr, 0, AV_DIR_NONE);
    LOG_INFO(u"Reset Unit Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CAvisionInterface::ResetFWNew()
{
    LOG_INFO(u"ResetFWNew Entered");
    const BYTE cdb[kNewCommand] = {AV_OP_RESET_FW_NEW};
    /* Issued as a write without data; the transport turns it into a command without data. */
    const BOOL result = DoSCSICommand(cdb, kNewCommand, nullptr, 0, AV_DIR_WRITE);
    LOG_INFO(u"ResetFWNew Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CAvisionInterface::SetWindow(AvisionWindowData &window)
{
    LOG_INFO(u"SetWindow Entered");
    LOGDATA_INFO(u"%s", window.Dump().c_str());
    const WORD descriptorLength = window.get(AvisionWindowData::Data::Length);
    BOOL result = FALSE;
    // Example: a descriptor Length of 40 needs 48 bytes; if that exceeds the record size, the call
    // fails with AV_ERR_PARAM_LIST_LENGTH and nothing is sent.
    if (kWindowHeaderLength + size_t {descriptorLength} > AvisionWindowData::kSize) {
        m_nLastError = AV_ERR_PARAM_LIST_LENGTH;
    } else {
        BYTE cdb[kClassicCommand] = {AV_OP_SET_WINDOW};
        cdb[kWindowLengthByte] = static_cast<BYTE>(descriptorLength + kWindowHeaderLength);
        // The record is swapped to wire order for the send and swapped back afterwards, so the
        // caller sees host order again whatever the result.
        SwapWindowData(window);
        result = DoSCSICommand(cdb, kClassicCommand, window.bytes,
                               kWindowHeaderLength + descriptorLength, AV_DIR_WRITE);
        SwapWindowData(window);
    }
    LOG_INFO(u"SetWindow Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CAvisionInterface::SetWindowNew(AvisionWindowData &window)
{
    LOG_INFO(u"SetWindow Entered");
    AvisionWindowDataNew block;
    BuildWindowDataNew(window, block);
    // m_bNoFeederWindow is updated from the built block before the send and stays set even if the
    // command fails.
    m_bNoFeederWindow = block.get(AvisionWindowDataNew::FeederCode) == 0;
    // The local block is swapped once and not swapped back, since the caller's window is never
    // modified.
    SwapWindowData(block);
    BYTE cdb[kNewCommand] = {AV_OP_SET_WINDOW_NEW};
    cdb[kNewLengthByte] = AvisionWindowDataNew::kSize;
    const BOOL result
        = DoSCSICommand(cdb, kNewCommand, block.bytes, AvisionWindowDataNew::kSize, AV_DIR_WRITE);
    LOG_INFO(u"SetWindow Exit. [%s]", FormatBoolForLog(result));
    return result;
}
