/*
 * The code table with its texts, the sense map and the Win32 classification, each as one data
 * table.
 */
#include "scanlld/avision/AvisionErrors.h"

#include <algorithm>
#include <iterator>

#include "platform/base/winerror.h"

namespace {

// Pairs a code with its text. A lookup takes the first entry that has a matching code.
struct CodeText {
    int code;
    const WCHAR *text;
};

// The LLD_ERR codes are listed here as well, so their texts also come from this table. Several
// codes share one text, and an unlisted code gets the fixed fallback text.
constexpr CodeText kCodeTexts[] = {
    {AV_ERR_OK, u"OK"},
    {AV_ERR_UNKNOWN, u"Unknown Error"},
    {AV_ERR_PAPER_JAM, u"Paper Jam"},
    {AV_ERR_NOT_READY, u"Device Not Ready"},
    {AV_ERR_ADF_COVER_OPEN, u"The ADF cover is open."},
    {AV_ERR_NO_DOCUMENT,
     u"No documents are loaded in the scanner. Place a document in the "
     u"scanner. Click on Retry to continue scanning."},
    {AV_ERR_ITEM_JAMMED, u"An item is jammed in the scanner."},
    {AV_ERR_MULTIFEED, u"Multiple pages were fed through the ADF at one time."},
    {AV_ERR_INVALID_PARAM_FIELD, u"Invalid Field in Parameter List"},
    {AV_ERR_PARAM_LIST_LENGTH, u"Invalid Parameter List Length"},
    {AV_ERR_BAD_PARAMETER, u"Bad Parameter"},
    {AV_ERR_WRONG_PARAMETER, u"The wrong parameter has been passed to the called function."},
    {AV_ERR_MECHANICAL, u"Mechanical Error"},
    {AV_ERR_INVALID_COMMAND, u"Invalid Command"},
    {AV_ERR_NO_SENSE, u"No Sense Information"},
    {AV_ERR_COMMUNICATION, u"Communication Error"},
    {AV_ERR_CANCELED, u"The scan has been canceled by the user or by an application command."},
    {AV_ERR_BUS_RESET, u"Device or Bus Reset Detected"},
    {AV_ERR_INVALID_WINDOW, u"Invalid Window Combination"},
    {AV_ERR_COMMAND_CLEARED, u"Command Cleared"},
    {AV_ERR_NVM_WRITE, u"Write NVM operation failed."},
    {AV_ERR_TARGET_FAILURE, u"Target Failure"},
    {AV_ERR_SCSI_PARITY, u"SCSI Parity Error"},
    {AV_ERR_SCSI_MESSAGE, u"SCSI Messge Error"},
    {AV_ERR_LAMP_FAILURE_0, u"The scanner lamp cannot be turned on."},
    {AV_ERR_LAMP_FAILURE_1, u"The scanner lamp cannot be turned on."},
    {AV_ERR_LAMP_FAILURE_2, u"The scanner lamp cannot be turned on."},
    {AV_ERR_HEAD_POSITION, u"Head Position Error"},
    {AV_ERR_FIRMWARE_MISMATCH, u"Firmware Mismatch"},
    {AV_ERR_MULTISOURCE_FEED, u"Multisource Feed"},
    {AV_ERR_FILTER_POSITION, u"Filter Position Error"},
    {AV_ERR_MECHANICAL_POSITION, u"Mechanical Position Error"},
    {AV_ERR_FLATBED_HOME_SENSOR, u"Flatbed Home Sensor Error"},
    {AV_ERR_ADF_HOME_SENSOR, u"ADF Home Sensor Error"},
    {AV_ERR_SCANNER_LOCKED, u"The scanner is locked."},
    {AV_ERR_INVALID_IDENTIFY, u"Invalid Identity Bit"},
    {AV_ERR_UNKNOWN_MESSAGE, u"Unknown Message"},
    {AV_ERR_BUSY, u"Scanner Busy"},
    {AV_ERR_VENDOR_SPECIFIC, u"Vendor Specific"},
    {AV_ERR_INVALID_OPCODE, u"Invalid Operation Code"},
    {AV_ERR_INVALID_CDB_FIELD, u"Invalid CDB Field"},
    {AV_ERR_LUN_UNSUPPORTED, u"LUN Unsupported"},
    {AV_ERR_DRAM_FAILURE_1, u"A Read/Write operation to DRAM failed."},
    {AV_ERR_DRAM_FAILURE_2, u"A Read/Write operation to DRAM failed."},
    {AV_ERR_LONG_DOCUMENT, u"An error occured while scanning a long document."},
    {AV_ERR_ADF_PREFEEDING, u"ADF Pre-feeding"},
    {AV_ERR_FLATBED_COVER_OPEN, u"Flatbed Cover Open"},
    {AV_ERR_ADF_PAPER_START, u"ADF Paper Start"},
    {AV_ERR_MULTI_ADF_PAPER_END_START, u"Mutli ADF Paper End Start"},
    {AV_ERR_MULTI_ADF_PAPER_END, u"Mutli ADF Paper End"},
    {AV_ERR_BLANK_PAGE, u"Blank page detected"},
    {AV_ERR_DFD_MULTIFEED, u"Multiple pages were fed through the ADF at one time."},
    {AV_ERR_ADF_CABLE, u"The ADF cable is not securely plugged into the base of the scanner."},
    {AV_ERR_MISFEED, u"A misfeed has occurred. Please replace the page and try your scan again."},
    {LLD_ERR_CANNOT_CONNECT, u"Cannot connect to the scanner."},
    {LLD_ERR_TIMEOUT, u"Timeout Expired"},
    {LLD_ERR_UNEXPECTED, u"Driver Crashed"},
};

// The fallback map, keyed by the low four bits of the sense-key byte.
struct SenseKeyCode {
    BYTE senseKey;
    int code;
};

// Keys not listed here, 0x1 for example, give AV_ERR_UNKNOWN. Key 0x6 maps to AV_ERR_OK.
constexpr SenseKeyCode kSenseKeyCodes[] = {
    {0x0, AV_ERR_NO_SENSE},        {0x2, AV_ERR_NOT_READY},       {0x3, AV_ERR_PAPER_JAM},
    {0x4, AV_ERR_MECHANICAL},      {0x5, AV_ERR_INVALID_COMMAND}, {0x6, AV_ERR_OK},
    {0x9, AV_ERR_VENDOR_SPECIFIC}, {0xB, AV_ERR_CANCELED},
};

// A pair of ASC and ASCQ values that selects a code directly.
struct SensePairCode {
    BYTE asc;
    BYTE ascq;
    int code;
};

/* A listed pair replaces the sense key's code; ASC 0x80 with ASCQ 0x00 is "busy" whatever the
 * key, as ASC 0x90 is. */
constexpr SensePairCode kSensePairCodes[] = {
    {0x00, 0x06, AV_ERR_COMMUNICATION},
    {0x15, 0x01, AV_ERR_MECHANICAL_POSITION},
    {0x15, 0x02, AV_ERR_FLATBED_HOME_SENSOR},
    {0x15, 0x03, AV_ERR_ADF_HOME_SENSOR},
    {0x15, 0x04, AV_ERR_SCANNER_LOCKED},
    {0x1A, 0x00, AV_ERR_PARAM_LIST_LENGTH},
    {0x20, 0x00, AV_ERR_INVALID_OPCODE},
    {0x24, 0x00, AV_ERR_INVALID_CDB_FIELD},
    {0x25, 0x00, AV_ERR_LUN_UNSUPPORTED},
    {0x26, 0x00, AV_ERR_INVALID_PARAM_FIELD},
    {0x26, 0x01, AV_ERR_BAD_PARAMETER},
    {0x26, 0x02, AV_ERR_WRONG_PARAMETER},
    {0x29, 0x00, AV_ERR_BUS_RESET},
    {0x2C, 0x00, AV_ERR_BAD_PARAMETER},
    {0x2C, 0x02, AV_ERR_INVALID_WINDOW},
    {0x2F, 0x00, AV_ERR_COMMAND_CLEARED},
    {0x3D, 0x00, AV_ERR_INVALID_IDENTIFY},
    {0x43, 0x00, AV_ERR_UNKNOWN_MESSAGE},
    {0x44, 0x00, AV_ERR_TARGET_FAILURE},
    {0x44, 0x01, AV_ERR_DRAM_FAILURE_1},
    {0x44, 0x02, AV_ERR_DRAM_FAILURE_2},
    {0x44, 0x03, AV_ERR_NVM_WRITE},
    {0x47, 0x00, AV_ERR_SCSI_PARITY},
    {0x49, 0x00, AV_ERR_SCSI_MESSAGE},
    {0x60, 0x00, AV_ERR_LAMP_FAILURE_0},
    {0x60, 0x01, AV_ERR_LAMP_FAILURE_1},
    {0x60, 0x02, AV_ERR_LAMP_FAILURE_2},
    {0x62, 0x00, AV_ERR_HEAD_POSITION},
    {0x80, 0x00, AV_ERR_BUSY},
    {0x80, 0x01, AV_ERR_ITEM_JAMMED},
    {0x80, 0x02, AV_ERR_ADF_COVER_OPEN},
    {0x80, 0x03, AV_ERR_NO_DOCUMENT},
    {0x80, 0x04, AV_ERR_LONG_DOCUMENT},
    {0x80, 0x05, AV_ERR_MULTIFEED},
    {0x80, 0x06, AV_ERR_ADF_PREFEEDING},
    {0x80, 0x07, AV_ERR_FLATBED_COVER_OPEN},
    {0x80, 0x08, AV_ERR_FIRMWARE_MISMATCH},
    {0x80, 0x09, AV_ERR_MULTISOURCE_FEED},
    {0x80, 0x0A, AV_ERR_ADF_PAPER_START},
    {0x80, 0x0B, AV_ERR_MULTI_ADF_PAPER_END_START},
    {0x80, 0x0C, AV_ERR_MULTI_ADF_PAPER_END},
    {0x80, 0x1D, AV_ERR_MISFEED},
    {0x80, 0x21, AV_ERR_BLANK_PAGE},
    {0x90, 0x00, AV_ERR_BUSY},
    {0xA0, 0x01, AV_ERR_FILTER_POSITION},
};

/* Win32 errors that mean the device is gone or unreachable, and the one that means a time-out;
 * any other error depends on whether the device is still open. */
constexpr DWORD kCannotConnectErrors[]
    = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_GEN_FAILURE, ERROR_DEVICE_NOT_CONNECTED};

} // namespace

// The ASC/ASCQ pair is looked up first, then the sense key, and AV_ERR_UNKNOWN is the last resort.
// For example, key 0x3 with ASC 0x80 and ASCQ 0x03 gives AV_ERR_NO_DOCUMENT, while the same key
// with 0x00/0x00 matches no pair and gives AV_ERR_PAPER_JAM.
int MapSenseToError(const AvisionSenseData &senseData)
{
    // Only the low four bits count as the key, so a byte of 0x83 maps the same as 0x3.
    const BYTE senseKey = senseData.get(AvisionSenseData::SenseKey) & 0x0F;
    const BYTE asc = senseData.get(AvisionSenseData::ASC);
    const BYTE ascq = senseData.get(AvisionSenseData::ASCQ);

    auto pair = std::find_if(
        std::begin(kSensePairCodes), std::end(kSensePairCodes),
        [&](const SensePairCode &entry) { return entry.asc == asc && entry.ascq == ascq; });
    // A matching pair wins whatever the sense key is.
    if (pair != std::end(kSensePairCodes))
        return pair->code;

    auto key = std::find_if(std::begin(kSenseKeyCodes), std::end(kSenseKeyCodes),
                            [&](const SenseKeyCode &entry) { return entry.senseKey == senseKey; });
    return key != std::end(kSenseKeyCodes) ? key->code : AV_ERR_UNKNOWN;
}

// A linear search that falls back to a fixed text for an unlisted code. Every result is a string
// literal with static storage, so callers must not free it.
const WCHAR *GetAvisionErrorString(int code)
{
    auto entry = std::find_if(std::begin(kCodeTexts), std::end(kCodeTexts),
                              [&](const CodeText &candidate) { return candidate.code == code; });
    return entry != std::end(kCodeTexts) ? entry->text : u"Unknown Error Code";
}

// The order of the checks decides the result. ERROR_ACCESS_DENIED gives LLD_ERR_CANNOT_CONNECT
// even on an open device, and WAIT_TIMEOUT gives LLD_ERR_TIMEOUT.
int ClassifyDeviceError(DWORD win32Error, bool deviceOpen)
{
    if (std::find(std::begin(kCannotConnectErrors), std::end(kCannotConnectErrors), win32Error)
        != std::end(kCannotConnectErrors))
        return LLD_ERR_CANNOT_CONNECT;
    if (win32Error == WAIT_TIMEOUT)
        return LLD_ERR_TIMEOUT;
    // Any other error, ERROR_INVALID_PARAMETER for example, gives AV_ERR_UNKNOWN while the device
    // is open, and LLD_ERR_CANNOT_CONNECT once it is not.
    if (deviceOpen)
        return AV_ERR_UNKNOWN;
    return LLD_ERR_CANNOT_CONNECT;
}
