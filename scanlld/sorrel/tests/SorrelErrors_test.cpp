/*
 * The sense map, the code texts and the Win32 classification.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"

#include "scanlld/sorrel/SorrelErrors.h"

namespace {

// Only the sense key, ASC and ASCQ are set; every other sense field keeps its default, so the
// mapping is tested on these three alone.
SorrelSenseData sense(BYTE senseKey, BYTE asc, BYTE ascq)
{
    SorrelSenseData data;
    data.set(SorrelSenseData::SenseKey, senseKey);
    data.set(SorrelSenseData::ASC, asc);
    data.set(SorrelSenseData::ASCQ, ascq);
    return data;
}

// Each case is one (key, ASC, ASCQ) triple and its expected code. When the ASC/ASCQ pair is
// listed, its code wins over the key's own code. ASC 0x80 or 0x90 with ASCQ 0 gives 54 under any
// key. A listed ASC with an unlisted qualifier falls back to the key's code. The key is only the
// low four bits: 0x23 & 0x0F = 3, which gives paper jam.
TEST(MapSenseToError, MapsKeysAndPairs)
{
    struct Case {
        BYTE key, asc, ascq;
        int code;
    } cases[] = {
        /* sense keys without a listed pair */
        {0x0, 0x00, 0x00, SR_ERR_NO_SENSE},
        {0x1, 0x00, 0x00, SR_ERR_UNKNOWN},
        {0x2, 0x00, 0x00, SR_ERR_NOT_READY},
        {0x3, 0x00, 0x00, SR_ERR_PAPER_JAM},
        {0x4, 0x00, 0x00, SR_ERR_MECHANICAL},
        {0x5, 0x00, 0x00, SR_ERR_INVALID_COMMAND},
        {0x6, 0x00, 0x00, SR_ERR_OK},
        {0x7, 0x00, 0x00, SR_ERR_UNKNOWN},
        {0x9, 0x00, 0x00, SR_ERR_VENDOR_SPECIFIC},
        {0xB, 0x00, 0x00, SR_ERR_CANCELED},
        {0xF, 0x00, 0x00, SR_ERR_UNKNOWN},
        /* only the low four bits are the key (ILI 0x20 set here) */
        {0x23, 0x00, 0x00, SR_ERR_PAPER_JAM},
        /* every listed pair, under a key whose own code differs */
        {0x5, 0x00, 0x06, 30},
        {0x5, 0x15, 0x01, 47},
        {0x5, 0x15, 0x02, 48},
        {0x5, 0x15, 0x03, 49},
        {0x5, 0x15, 0x04, 50},
        {0x5, 0x1A, 0x00, 13},
        {0x5, 0x20, 0x00, 56},
        {0x5, 0x24, 0x00, 57},
        {0x5, 0x25, 0x00, 58},
        {0x5, 0x26, 0x00, 12},
        {0x5, 0x26, 0x01, 14},
        {0x5, 0x26, 0x02, 15},
        {0x6, 0x29, 0x00, 32},
        {0x5, 0x2C, 0x00, 14},
        {0x5, 0x2C, 0x02, 33},
        {0x5, 0x2F, 0x00, 34},
        {0x5, 0x3D, 0x00, 51},
        {0x5, 0x43, 0x00, 52},
        {0x4, 0x44, 0x00, 37},
        {0x4, 0x44, 0x01, 59},
        {0x4, 0x44, 0x02, 60},
        {0x4, 0x44, 0x03, 35},
        {0x4, 0x47, 0x00, 38},
        {0x4, 0x49, 0x00, 39},
        {0x4, 0x60, 0x00, 40},
        {0x4, 0x60, 0x01, 41},
        {0x4, 0x60, 0x02, 42},
        {0x4, 0x62, 0x00, 43},
        {0x3, 0x80, 0x01, 8},
        {0x2, 0x80, 0x02, 4},
        {0x0, 0x80, 0x03, 7},
        {0x3, 0x80, 0x04, 61},
        {0x3, 0x80, 0x05, 10},
        {0x3, 0x80, 0x06, 62},
        {0x2, 0x80, 0x07, 63},
        {0x4, 0x80, 0x08, 44},
        {0x3, 0x80, 0x09, 45},
        {0x3, 0x80, 0x0A, 64},
        {0x3, 0x80, 0x0B, 65},
        {0x3, 0x80, 0x0C, 66},
        {0x3, 0x80, 0x1D, 78},
        {0x3, 0x80, 0x21, 68},
        {0x4, 0xA0, 0x01, 46},
        /* busy whatever the key */
        {0x0, 0x80, 0x00, 54},
        {0x2, 0x80, 0x00, 54},
        {0x6, 0x80, 0x00, 54},
        {0x0, 0x90, 0x00, 54},
        {0x3, 0x90, 0x00, 54},
        /* other qualifiers under a listed code answer the key's code */
        {0x3, 0x80, 0x22, SR_ERR_PAPER_JAM},
        {0x4, 0x44, 0x04, SR_ERR_MECHANICAL},
        {0x6, 0x29, 0x01, SR_ERR_OK},
        {0x2, 0x90, 0x01, SR_ERR_NOT_READY},
        {0x0, 0x00, 0x05, SR_ERR_NO_SENSE},
    };
    // SCOPED_TRACE names the failing triple. The int braces make the BYTE values stream as numbers
    // rather than as characters.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << int {c.key} << " asc " << int {c.asc}
                                        << " ascq " << int {c.ascq});
        EXPECT_EQ(MapSenseToError(sense(c.key, c.asc, c.ascq)), c.code);
    }
}

// Several codes share one text: 40 to 42, 59 and 60, and 10 and 70. Gaps inside the range (5, 36),
// values past either end (79, -1) and 0x8003 all give the fallback text. Expected texts must match
// the table character for character.
TEST(GetSorrelErrorString, GivesTheTableTexts)
{
    struct Case {
        int code;
        std::u16string text;
    } cases[] = {
        {0, u"OK"},
        {2, u"Paper Jam"},
        {7,
         u"No documents are loaded in the scanner. Place a document in the scanner. Click on "
         u"Retry to continue scanning."},
        {39, u"SCSI Messge Error"},
        {40, u"The scanner lamp cannot be turned on."},
        {41, u"The scanner lamp cannot be turned on."},
        {42, u"The scanner lamp cannot be turned on."},
        {59, u"A Read/Write operation to DRAM failed."},
        {60, u"A Read/Write operation to DRAM failed."},
        {10, u"Multiple pages were fed through the ADF at one time."},
        {70, u"Multiple pages were fed through the ADF at one time."},
        {61, u"An error occured while scanning a long document."},
        {65, u"Mutli ADF Paper End Start"},
        {66, u"Mutli ADF Paper End"},
        {54, u"Scanner Busy"},
        {75, u"The ADF cable is not securely plugged into the base of the scanner."},
        {78, u"A misfeed has occurred. Please replace the page and try your scan again."},
        {0x8000, u"Cannot connect to the scanner."},
        {0x8001, u"Timeout Expired"},
        {0x8002, u"Driver Crashed"},
        /* outside the table */
        {36, u"Unknown Error Code"},
        {5, u"Unknown Error Code"},
        {79, u"Unknown Error Code"},
        {-1, u"Unknown Error Code"},
        {0x8003, u"Unknown Error Code"},
    };
    // Tracing by code alone is enough here, because each code appears only once in the table.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(GetSorrelErrorString(c.code), c.text);
    }
}

// With the device open, the four listed Win32 errors give cannot-connect and WAIT_TIMEOUT gives
// timeout. Any other value, 0 included, gives unknown. With the device closed, 1117 gives
// cannot-connect instead, while WAIT_TIMEOUT still gives timeout in both states.
TEST(ClassifyDeviceError, MapsWin32Errors)
{
    struct Case {
        DWORD error;
        bool open;
        int code;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, true, LLD_ERR_CANNOT_CONNECT},
        {ERROR_ACCESS_DENIED, true, LLD_ERR_CANNOT_CONNECT},
        {ERROR_GEN_FAILURE, true, LLD_ERR_CANNOT_CONNECT},
        {ERROR_DEVICE_NOT_CONNECTED, true, LLD_ERR_CANNOT_CONNECT},
        {WAIT_TIMEOUT, true, LLD_ERR_TIMEOUT},
        {WAIT_TIMEOUT, false, LLD_ERR_TIMEOUT},
        {995, true, SR_ERR_UNKNOWN},
        {1117, true, SR_ERR_UNKNOWN},
        {0, true, SR_ERR_UNKNOWN},
        {1117, false, LLD_ERR_CANNOT_CONNECT},
    };
    // The trace prints the Win32 value with the open state, since the same error appears under
    // both states with different codes.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.error << (c.open ? " open" : " closed"));
        EXPECT_EQ(ClassifyDeviceError(c.error, c.open), c.code);
    }
}

} // namespace
