/*
 * The code table with its texts, the sense map and the Win32 classification, each as one data
 * table.
 */
#include "scanlld/sorrel/SorrelErrors.h"

#include <algorithm>
#include <iterator>

#include "platform/base/winerror.h"

namespace {

// One row of the code-to-text table. text points at a string literal with static lifetime.
struct CodeText {
    int code;
    const WCHAR *text;
};

// GetSorrelErrorString searches this table linearly, and the first match wins. Several codes share
// one text, such as the three lamp failures and both DRAM failures.
constexpr CodeText kCodeTexts[] = {
    {SR_ERR_OK, u"OK"},
    {SR_ERR_UNKNOWN, u"Unknown Error"},
    {SR_ERR_PAPER_JAM, u"Paper Jam"},
    {SR_ERR_NOT_READY, u"Device Not Ready"},
    {SR_ERR_ADF_COVER_OPEN, u"The ADF cover is open."},
    {SR_ERR_NO_DOCUMENT,
     u"No documents are loaded in the scanner. Place a document in the "
     u"scanner. Click on Retry to continue scanning."},
    {SR_ERR_ITEM_JAMMED, u"An item is jammed in the scanner."},
    {SR_ERR_MULTIFEED, u"Multiple pages were fed through the ADF at one time."},
    {SR_ERR_INVALID_PARAM_FIELD, u"Invalid Field in Parameter List"},
    {SR_ERR_PARAM_LIST_LENGTH, u"Invalid Parameter List Length"},
    {SR_ERR_BAD_PARAMETER, u"Bad Parameter"},
    {SR_ERR_WRONG_PARAMETER, u"The wrong parameter has been passed to the called function."},
    {SR_ERR_MECHANICAL, u"Mechanical Error"},
    {SR_ERR_INVALID_COMMAND, u"Invalid Command"},
    {SR_ERR_NO_SENSE, u"No Sense Information"},
    {SR_ERR_COMMUNICATION, u"Communication Error"},
    {SR_ERR_CANCELED, u"The scan has been canceled by the user or by an application command."},
    {SR_ERR_BUS_RESET, u"Device or Bus Reset Detected"},
    {SR_ERR_INVALID_WINDOW, u"Invalid Window Combination"},
    {SR_ERR_COMMAND_CLEARED, u"Command Cleared"},
    {SR_ERR_NVM_WRITE, u"Write NVM operation failed."},
    {SR_ERR_TARGET_FAILURE, u"Target Failure"},
    {SR_ERR_SCSI_PARITY, u"SCSI Parity Error"},
    {SR_ERR_SCSI_MESSAGE, u"SCSI Messge Error"},
    {SR_ERR_LAMP_FAILURE_0, u"The scanner lamp cannot be turned on."},
    {SR_ERR_LAMP_FAILURE_1, u"The scanner lamp cannot be turned on."},
    {SR_ERR_LAMP_FAILURE_2, u"The scanner lamp cannot be turned on."},
    {SR_ERR_HEAD_POSITION, u"Head Position Error"},
    {SR_ERR_FIRMWARE_MISMATCH, u"Firmware Mismatch"},
    {SR_ERR_MULTISOURCE_FEED, u"Multisource Feed"},
    {SR_ERR_FILTER_POSITION, u"Filter Position Error"},
    {SR_ERR_MECHANICAL_POSITION, u"Mechanical Position Error"},
    {SR_ERR_FLATBED_HOME_SENSOR, u"Flatbed Home Sensor Error"},
    {SR_ERR_ADF_HOME_SENSOR, u"ADF Home Sensor Error"},
    {SR_ERR_SCANNER_LOCKED, u"The scanner is locked."},
    {SR_ERR_INVALID_IDENTIFY, u"Invalid Identity Bit"},
    {SR_ERR_UNKNOWN_MESSAGE, u"Unknown Message"},
    {SR_ERR_BUSY, u"Scanner Busy"},
    {SR_ERR_VENDOR_SPECIFIC, u"Vendor Specific"},
    {SR_ERR_INVALID_OPCODE, u"Invalid Operation Code"},
    {SR_ERR_INVALID_CDB_FIELD, u"Invalid CDB Field"},
    {SR_ERR_LUN_UNSUPPORTED, u"LUN Unsupported"},
    {SR_ERR_DRAM_FAILURE_1, u"A Read/Write operation to DRAM failed."},
    {SR_ERR_DRAM_FAILURE_2, u"A Read/Write operation to DRAM failed."},
    {SR_ERR_LONG_DOCUMENT, u"An error occured while scanning a long document."},
    {SR_ERR_ADF_PREFEEDING, u"ADF Pre-feeding"},
    {SR_ERR_FLATBED_COVER_OPEN, u"Flatbed Cover Open"},
    {SR_ERR_ADF_PAPER_START, u"ADF Paper Start"},
    {SR_ERR_MULTI_ADF_PAPER_END_START, u"Mutli ADF Paper End Start"},
    {SR_ERR_MULTI_ADF_PAPER_END, u"Mutli ADF Paper End"},
    {SR_ERR_BLANK_PAGE, u"Blank page detected"},
    {SR_ERR_DFD_MULTIFEED, u"Multiple pages were fed through the ADF at one time."},
    {SR_ERR_ADF_CABLE, u"The ADF cable is not securely plugged into the base of the scanner."},
    {SR_ERR_MISFEED, u"A misfeed has occurred. Please replace the page and try your scan again."},
    {LLD_ERR_CANNOT_CONNECT, u"Cannot connect to the scanner."},
    {LLD_ERR_TIMEOUT, u"Timeout Expired"},
    {LLD_ERR_UNEXPECTED, u"Driver Crashed"},
};

// Maps a 4-bit sense key to a code. It is consulted only when no ASC/ASCQ pair matches.
struct SenseKeyCode {
    BYTE senseKey;
    int code;
};

// Keys not listed, such as 0x1 or 0x7, map to SR_ERR_UNKNOWN. Key 0x6 maps to SR_ERR_OK, so such a
// sense counts as no error.
constexpr SenseKeyCode kSenseKeyCodes[] = {
    {0x0, SR_ERR_NO_SENSE},        {0x2, SR_ERR_NOT_READY},       {0x3, SR_ERR_PAPER_JAM},
    {0x4, SR_ERR_MECHANICAL},      {0x5, SR_ERR_INVALID_COMMAND}, {0x6, SR_ERR_OK},
    {0x9, SR_ERR_VENDOR_SPECIFIC}, {0xB, SR_ERR_CANCELED},
};

// A row applies only when both ASC and ASCQ match exactly.
struct SensePairCode {
    BYTE asc;
    BYTE ascq;
    int code;
};

/* A listed pair replaces the sense key's code; ASC 0x80 with ASCQ 0x00 is "busy" whatever the
 * key, as ASC 0x90 is. */
constexpr SensePairCode kSensePairCodes[] = {
    {0x00, 0x06, SR_ERR_COMMUNICATION},
    {0x15, 0x01, SR_ERR_MECHANICAL_POSITION},
    {0x15, 0x02, SR_ERR_FLATBED_HOME_SENSOR},
    {0x15, 0x03, SR_ERR_ADF_HOME_SENSOR},
    {0x15, 0x04, SR_ERR_SCANNER_LOCKED},
    {0x1A, 0x00, SR_ERR_PARAM_LIST_LENGTH},
    {0x20, 0x00, SR_ERR_INVALID_OPCODE},
    {0x24, 0x00, SR_ERR_INVALID_CDB_FIELD},
    {0x25, 0x00, SR_ERR_LUN_UNSUPPORTED},
    {0x26, 0x00, SR_ERR_INVALID_PARAM_FIELD},
    {0x26, 0x01, SR_ERR_BAD_PARAMETER},
    {0x26, 0x02, SR_ERR_WRONG_PARAMETER},
    {0x29, 0x00, SR_ERR_BUS_RESET},
    {0x2C, 0x00, SR_ERR_BAD_PARAMETER},
    {0x2C, 0x02, SR_ERR_INVALID_WINDOW},
    {0x2F, 0x00, SR_ERR_COMMAND_CLEARED},
    {0x3D, 0x00, SR_ERR_INVALID_IDENTIFY},
    {0x43, 0x00, SR_ERR_UNKNOWN_MESSAGE},
    {0x44, 0x00, SR_ERR_TARGET_FAILURE},
    {0x44, 0x01, SR_ERR_DRAM_FAILURE_1},
    {0x44, 0x02, SR_ERR_DRAM_FAILURE_2},
    {0x44, 0x03, SR_ERR_NVM_WRITE},
    {0x47, 0x00, SR_ERR_SCSI_PARITY},
    {0x49, 0x00, SR_ERR_SCSI_MESSAGE},
    {0x60, 0x00, SR_ERR_LAMP_FAILURE_0},
    {0x60, 0x01, SR_ERR_LAMP_FAILURE_1},
    {0x60, 0x02, SR_ERR_LAMP_FAILURE_2},
    {0x62, 0x00, SR_ERR_HEAD_POSITION},
    {0x80, 0x00, SR_ERR_BUSY},
    {0x80, 0x01, SR_ERR_ITEM_JAMMED},
    {0x80, 0x02, SR_ERR_ADF_COVER_OPEN},
    {0x80, 0x03, SR_ERR_NO_DOCUMENT},
    {0x80, 0x04, SR_ERR_LONG_DOCUMENT},
    {0x80, 0x05, SR_ERR_MULTIFEED},
    {0x80, 0x06, SR_ERR_ADF_PREFEEDING},
    {0x80, 0x07, SR_ERR_FLATBED_COVER_OPEN},
    {0x80, 0x08, SR_ERR_FIRMWARE_MISMATCH},
    {0x80, 0x09, SR_ERR_MULTISOURCE_FEED},
    {0x80, 0x0A, SR_ERR_ADF_PAPER_START},
    {0x80, 0x0B, SR_ERR_MULTI_ADF_PAPER_END_START},
    {0x80, 0x0C, SR_ERR_MULTI_ADF_PAPER_END},
    {0x80, 0x1D, SR_ERR_MISFEED},
    {0x80, 0x21, SR_ERR_BLANK_PAGE},
    {0x90, 0x00, SR_ERR_BUSY},
    {0xA0, 0x01, SR_ERR_FILTER_POSITION},
};

/* Win32 errors that mean the device is gone or unreachable, and the one that means a time-out;
 * any other error depends on whether the device is still open. */
constexpr DWORD kCannotConnectErrors[]
    = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_GEN_FAILURE, ERROR_DEVICE_NOT_CONNECTED};

} // namespace

// The pair table is searched before the key table, so key 0x2 with ASC/ASCQ 80/03 gives
// SR_ERR_NO_DOCUMENT rather than SR_ERR_NOT_READY. With key 0x0 and 00/00 no pair matches, and the
// key gives SR_ERR_NO_SENSE. The key is masked to its low nibble, so 0xF2 is treated as 0x2.
int MapSenseToError(const SorrelSenseData &senseData)
{
    const BYTE senseKey = senseData.get(SorrelSenseData::SenseKey) & 0x0F;
    const BYTE asc = senseData.get(SorrelSenseData::ASC);
    const BYTE ascq = senseData.get(SorrelSenseData::ASCQ);

    auto pair = std::find_if(
        std::begin(kSensePairCodes), std::end(kSensePairCodes),
        [&](const SensePairCode &entry) { return entry.asc == asc && entry.ascq == ascq; });
    if (pair != std::end(kSensePairCodes))
        return pair->code;

    auto key = std::find_if(std::begin(kSenseKeyCodes), std::end(kSenseKeyCodes),
                            [&](const SenseKeyCode &entry) { return entry.senseKey == senseKey; });
    return key != std::end(kSenseKeyCodes) ? key->code : SR_ERR_UNKNOWN;
}

// Codes missing from kCodeTexts get "Unknown Error Code", which differs from SR_ERR_UNKNOWN's
// "Unknown Error". The pointer returned always refers to a static literal.
const WCHAR *GetSorrelErrorString(int code)
{
    auto entry = std::find_if(std::begin(kCodeTexts), std::end(kCodeTexts),
                              [&](const CodeText &candidate) { return candidate.code == code; });
    return entry != std::end(kCodeTexts) ? entry->text : u"Unknown Error Code";
}

// The checks run in a fixed order: the cannot-connect list first, then WAIT_TIMEOUT, then the open
// state. So ERROR_GEN_FAILURE gives LLD_ERR_CANNOT_CONNECT even on an open device, while an
// unlisted error gives SR_ERR_UNKNOWN if the device is open and LLD_ERR_CANNOT_CONNECT if not.
int ClassifyDeviceError(DWORD win32Error, bool deviceOpen)
{
    if (std::find(std::begin(kCannotConnectErrors), std::end(kCannotConnectErrors), win32Error)
        != std::end(kCannotConnectErrors))
        return LLD_ERR_CANNOT_CONNECT;
    if (win32Error == WAIT_TIMEOUT)
        return LLD_ERR_TIMEOUT;
    if (deviceOpen)
        return SR_ERR_UNKNOWN;
    return LLD_ERR_CANNOT_CONNECT;
}
