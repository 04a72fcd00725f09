/*
 * The error codes of the engine layer: the code space with its texts, the mapping from the
 * engine's sense data to a code, and the classification of a failed I/O's Win32 error.
 *
 * Decisions:
 * - Unit attention (sense key 6) without a listed (ASC, ASCQ) pair maps to AV_ERR_OK, as the
 *   engine layer defines it; callers that report a failed command turn that into a failure.
 * - A listed (ASC, ASCQ) pair answers its code whatever the sense key (so ASC 0x80 or 0x90
 *   with ASCQ 0 is "busy" under any key); any other qualifier under a listed ASC answers the
 *   sense key's code.
 * - Every input maps to a code and every code to a text: neither function fails.
 */
#pragma once

#include <cstdint>

#include "platform/base/wintypes.h"

#include "scanlld/avision/AvisionSenseData.h"
#include "scanlld/lld/LLDError.h"

enum AvisionErrorCode : int32_t {
    AV_ERR_OK = 0,
    AV_ERR_UNKNOWN = 1,
    AV_ERR_PAPER_JAM = 2,
    AV_ERR_NOT_READY = 3,
    AV_ERR_ADF_COVER_OPEN = 4,
    AV_ERR_NO_DOCUMENT = 7,
    AV_ERR_ITEM_JAMMED = 8,
    AV_ERR_MULTIFEED = 10,
    AV_ERR_INVALID_PARAM_FIELD = 12,
    AV_ERR_PARAM_LIST_LENGTH = 13,
    AV_ERR_BAD_PARAMETER = 14,
    AV_ERR_WRONG_PARAMETER = 15,
    AV_ERR_MECHANICAL = 19,
    AV_ERR_INVALID_COMMAND = 21,
    AV_ERR_NO_SENSE = 29,
    AV_ERR_COMMUNICATION = 30,
    AV_ERR_CANCELED = 31,
    AV_ERR_BUS_RESET = 32,
    AV_ERR_INVALID_WINDOW = 33,
    AV_ERR_COMMAND_CLEARED = 34,
    AV_ERR_NVM_WRITE = 35,
    AV_ERR_TARGET_FAILURE = 37,
    AV_ERR_SCSI_PARITY = 38,
    AV_ERR_SCSI_MESSAGE = 39,
    AV_ERR_LAMP_FAILURE_0 = 40,
    AV_ERR_LAMP_FAILURE_1 = 41,
    AV_ERR_LAMP_FAILURE_2 = 42,
    AV_ERR_HEAD_POSITION = 43,
    AV_ERR_FIRMWARE_MISMATCH = 44,
    AV_ERR_MULTISOURCE_FEED = 45,
    AV_ERR_FILTER_POSITION = 46,
    AV_ERR_MECHANICAL_POSITION = 47,
    AV_ERR_FLATBED_HOME_SENSOR = 48,
    AV_ERR_ADF_HOME_SENSOR = 49,
    AV_ERR_SCANNER_LOCKED = 50,
    AV_ERR_INVALID_IDENTIFY = 51,
    AV_ERR_UNKNOWN_MESSAGE = 52,
    AV_ERR_BUSY = 54,
    AV_ERR_VENDOR_SPECIFIC = 55,
    AV_ERR_INVALID_OPCODE = 56,
    AV_ERR_INVALID_CDB_FIELD = 57,
    AV_ERR_LUN_UNSUPPORTED = 58,
    AV_ERR_DRAM_FAILURE_1 = 59,
    AV_ERR_DRAM_FAILURE_2 = 60,
    AV_ERR_LONG_DOCUMENT = 61,
    AV_ERR_ADF_PREFEEDING = 62,
    AV_ERR_FLATBED_COVER_OPEN = 63,
    AV_ERR_ADF_PAPER_START = 64,
    AV_ERR_MULTI_ADF_PAPER_END_START = 65,
    AV_ERR_MULTI_ADF_PAPER_END = 66,
    AV_ERR_BLANK_PAGE = 68,
    AV_ERR_DFD_MULTIFEED = 70,
    AV_ERR_ADF_CABLE = 75,
    AV_ERR_MISFEED = 78,
};

/* The code of the sense data of a CHECK CONDITION (sense key, ASC and ASCQ). */
int MapSenseToError(const AvisionSenseData &senseData);

/* The English text of a code; "Unknown Error Code" for a code outside the table. */
const WCHAR *GetAvisionErrorString(int code);

/* The code of a failed I/O from the device's last Win32 error; deviceOpen tells whether the
 * device's handle is still open. */
int ClassifyDeviceError(DWORD win32Error, bool deviceOpen);
