/*
 * Holds one fixed table entry for each control code from 0 to 39. Each entry gives the code's
 * name, what answers it, the driver code, whether the driver gets the device handle and XML in and
 * out, the pvBufIn and pvBufOut shapes, the log style and extra rules. The entry's position equals
 * its code, and a compile-time check enforces this. Lookup is therefore a bounds check and an
 * index, and a code past the table yields null.
 */
#include "scanhal/scanner/HALControlTable.h"

#include <array>

#include "interfaces/lld/LLDControlCodes.h"

namespace {

using K = HALCodeKind;
using In = HALBufferIn;
using Out = HALBufferOut;
using Log = HALLogStyle;

// Builds an entry that the scanner object answers itself, or Nothing for codes 1 and 2. Such an
// entry has no driver code, handle 0, no XML, no buffers, no rules and a name-only log line.
constexpr HALControlCode own(BYTE cc, const WCHAR *name, HALCodeKind kind)
{
    return {cc, name, kind, 0, false, false, false, In::None, Out::None, Log::NameOnly, 0};
}

// clang-format off
constexpr std::array<HALControlCode, 40> kCodes = {{
    {0, u"ZBRHAL_CC_GET_SCANNERS", K::Driver, LLD_CC_GET_SCANNERS, false, false, true, In::None, Out::None, Log::Xml, 0},
    own(1, u"ZBRHAL_CC_RESERVED_1", K::Nothing),
    own(2, u"ZBRHAL_CC_RESERVED_2", K::Nothing),
    {3, u"ZBRHAL_CC_STATUS", K::Driver, LLD_CC_STATUS, true, false, false, In::None, Out::Dword, Log::Dword, HAL_RULE_NEEDS_OPEN},
    {4, u"ZBRHAL_CC_INFO", K::Driver, LLD_CC_INFO, true, false, true, In::None, Out::None, Log::Xml, 0},
    {5, u"ZBRHAL_CC_POLL_SENSOR", K::Driver, LLD_CC_POLL_SENSOR, true, true, false, In::None, Out::CheckedDword, Log::Dword, HAL_RULE_ERROR_TO_XML_OUT},
    {6, u"ZBRHAL_CC_GET_SUPPORTED", K::Driver, LLD_CC_GET_SUPPORTED, true, false, true, In::None, Out::None, Log::Xml, 0},
    {7, u"ZBRHAL_CC_GET_CURRENT", K::Driver, LLD_CC_GET_CURRENT, true, false, true, In::None, Out::None, Log::Xml, 0},
    /* The refusal's document comes back as with code 5: a client must tell settings taken with
     * an adjusted value (0x800C) from refused ones, and the driver writes no XML out here. */
    {8, u"ZBRHAL_CC_SET_CURRENT", K::Driver, LLD_CC_SET_CURRENT, true, true, true, In::None, Out::None, Log::Xml, HAL_RULE_BUSY_IN_USE | HAL_RULE_ERROR_TO_XML_OUT},
    {9, u"ZBRHAL_CC_RESET_SETTINGS", K::Driver, LLD_CC_RESET_SETTINGS, true, false, true, In::None, Out::None, Log::Xml, 0},
    {10, u"ZBRHAL_CC_RESET_HARDWARE", K::Driver, LLD_CC_RESET_HARDWARE, true, false, false, In::None, Out::None, Log::NameOnly, 0},
    {11, u"ZBRHAL_CC_CANCEL_OPERATION", K::Driver, LLD_CC_CANCEL_OPERATION, true, false, false, In::None, Out::None, Log::NameOnly, 0},
    {12, u"ZBRHAL_CC_GET_FIRMWARE_VERSION", K::Driver, LLD_CC_GET_FIRMWARE_VERSION, true, false, true, In::None, Out::None, Log::Xml, 0},
    /* The firmware image travels as a byte array, the interface's form for raw input. */
    {13, u"ZBRHAL_CC_WRITE_FIRMWARE", K::Driver, LLD_CC_WRITE_FIRMWARE, true, true, true, In::ByteArray, Out::None, Log::Xml, 0},
    own(14, u"ZBRHAL_CC_OPEN", K::Open),
    own(15, u"ZBRHAL_CC_CLOSE", K::Close),
    own(16, u"ZBRHAL_CC_ALLOCATE_RBLOCKS", K::AllocateRasterBlocks),
    own(17, u"ZBRHAL_CC_RELEASE_RBLOCKS", K::ReleaseRasterBlocks),
    {18, u"ZBRHAL_CC_EXEC_CONTROL", K::Driver, LLD_CC_EXEC_CONTROL, true, true, true, In::Dword, Out::None, Log::Control, 0},
    {19, u"ZBRHAL_CC_RESET_SCANNER_COUNTER", K::Driver, LLD_CC_RESET_SCANNER_COUNTER, true, true, true, In::Dword, Out::None, Log::Xml, HAL_RULE_UPDATE_COUNTERS},
    own(20, u"ZBRHAL_CC_ALLOCATEVBUFF", K::AllocateVBuffer),
    own(21, u"ZBRHAL_CC_RELEASEVBUFF", K::ReleaseVBuffer),
    {22, u"ZBRHAL_CC_WRITE_DEFAULT_FIRMWARE", K::Driver, LLD_CC_WRITE_DEFAULT_FIRMWARE, true, false, false, In::None, Out::None, Log::ResultDocument, 0},
    {23, u"ZBRHAL_CC_START_CALIBRATION", K::Driver, LLD_CC_START_CALIBRATION, true, false, true, In::None, Out::None, Log::Xml, 0},
    {24, u"ZBRHAL_CC_GET_CALIBRATION_STATUS", K::Driver, LLD_CC_GET_CALIBRATION_STATUS, true, false, true, In::Dword, Out::Dword, Log::Xml, 0},
    {25, u"ZBRHAL_CC_START_CLEANING", K::Driver, LLD_CC_START_CLEANING, true, false, true, In::None, Out::None, Log::Xml, 0},
    {26, u"ZBRHAL_CC_GET_CLEANING_STATUS", K::Driver, LLD_CC_GET_CLEANING_STATUS, true, false, true, In::Dword, Out::Dword, Log::Xml, 0},
    {27, u"ZBRHAL_CC_LCD_SPLASH", K::Driver, LLD_CC_LCD_SPLASH, true, false, false, In::None, Out::None, Log::ResultDocument, 0},
    {28, u"ZBRHAL_CC_SET_LCD_COLORS", K::Driver, LLD_CC_SET_LCD_COLORS, true, false, false, In::Int64, Out::None, Log::ResultDocument, 0},
    {29, u"ZBRHAL_CC_WRITE_TO_LCD", K::Driver, LLD_CC_WRITE_TO_LCD, true, false, false, In::ByteArray, Out::None, Log::ResultDocument, 0},
    own(30, u"ZBRHAL_CC_PASS_THROUGH", K::PassThrough),
    {31, u"ZBRHAL_CC_POLL_BUTTON", K::Driver, LLD_CC_POLL_BUTTON, true, true, false, In::None, Out::CheckedDword, Log::Dword, 0},
    {32, u"ZBRHAL_CC_POLL_BUTTONS", K::Driver, LLD_CC_POLL_BUTTONS, true, false, true, In::OptionalDword, Out::None, Log::Xml, 0},
    own(33, u"ZBRHAL_CC_DISABLE_BUTTON_THREAD", K::DisableButtonThread),
    own(34, u"ZBRHAL_CC_ENABLE_BUTTON_THREAD", K::EnableButtonThread),
    own(35, u"ZBRHAL_CC_SET_PROCESS_ID", K::SetProcessId),
    own(36, u"ZBRHAL_CC_EXTRACT_HELP", K::ExtractHelp),
    {37, u"ZBRHAL_CC_SET_PAGE_NUMBER", K::Driver, LLD_CC_SET_PAGE_NUMBER, true, false, false, In::Dword, Out::None, Log::Control, 0},
    {38, u"ZBRHAL_CC_CONTROL", K::Driver, LLD_CC_CONTROL, true, false, false, In::None, Out::None, Log::Control, 0},
    {39, u"ZBRHAL_CC_GET_DFD_INFO", K::Driver, LLD_CC_GET_DFD_INFO, true, false, true, In::OptionalDword, Out::None, Log::Xml, 0},
}};
// clang-format on

constexpr bool inCodeOrder()
{
    // Checked at compile time: inserting, dropping or reordering an entry breaks the build instead
    // of misrouting codes.
    for (size_t i = 0; i < kCodes.size(); ++i) {
        if (kCodes[i].cc != i)
            return false;
    }
    return true;
}
// FindHALControlCode depends on this check to index kCodes directly by code.
static_assert(inCodeOrder(), "the table is indexed by code");

} // namespace

const HALControlCode *FindHALControlCode(BYTE cc)
{
    // BYTE limits cc to 0–255. Code 39 returns the last entry, and codes 40 to 255 return null.
    return cc < kCodes.size() ? &kCodes[cc] : nullptr;
}
