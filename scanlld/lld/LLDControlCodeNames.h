/*
 * The names of the driver control codes, as the constants spell them: one table for the
 * driver's logs and for the tools that take a code by name.
 */
#pragma once

#include <optional>
#include <string_view>

#include "platform/base/wintypes.h"

#include "interfaces/lld/LLDControlCodes.h"

struct LLDControlCodeName {
    const char *name;
    DWORD code;
};

// clang-format off
#define LLD_CC_NAMED(code) LLDControlCodeName {#code, code}
// clang-format on
inline constexpr LLDControlCodeName kLLDControlCodeNames[] = {
    LLD_CC_NAMED(LLD_CC_GET_SCANNERS),
    LLD_CC_NAMED(LLD_CC_OPEN),
    LLD_CC_NAMED(LLD_CC_CLOSE),
    LLD_CC_NAMED(LLD_CC_GET_NAMESPACE_LIST),
    LLD_CC_NAMED(LLD_CC_GET_SCHEMA),
    LLD_CC_NAMED(LLD_CC_LOCK_SCANNER),
    LLD_CC_NAMED(LLD_CC_UNLOCK_SCANNER),
    LLD_CC_NAMED(LLD_CC_STATUS),
    LLD_CC_NAMED(LLD_CC_INFO),
    LLD_CC_NAMED(LLD_CC_POLL_SENSOR),
    LLD_CC_NAMED(LLD_CC_GET_SUPPORTED),
    LLD_CC_NAMED(LLD_CC_GET_CURRENT),
    LLD_CC_NAMED(LLD_CC_SET_CURRENT),
    LLD_CC_NAMED(LLD_CC_RESET_SETTINGS),
    LLD_CC_NAMED(LLD_CC_RESET_HARDWARE),
    LLD_CC_NAMED(LLD_CC_CANCEL_OPERATION),
    LLD_CC_NAMED(LLD_CC_GET_FIRMWARE_VERSION),
    LLD_CC_NAMED(LLD_CC_WRITE_FIRMWARE),
    LLD_CC_NAMED(LLD_CC_POLL_BUTTON),
    LLD_CC_NAMED(LLD_CC_GET_INDICATOR),
    LLD_CC_NAMED(LLD_CC_SET_INDICATOR),
    LLD_CC_NAMED(LLD_CC_EXEC_CONTROL),
    LLD_CC_NAMED(LLD_CC_RESET_SCANNER_COUNTER),
    LLD_CC_NAMED(LLD_CC_SESSION_STATE_CHANGED),
    LLD_CC_NAMED(LLD_CC_GET_CALIBRATION_STATUS),
    LLD_CC_NAMED(LLD_CC_START_CALIBRATION),
    LLD_CC_NAMED(LLD_CC_POLL_BUTTONS),
    LLD_CC_NAMED(LLD_CC_GET_BACKGROUND_DATA),
    LLD_CC_NAMED(LLD_CC_WRITE_DEFAULT_FIRMWARE),
    LLD_CC_NAMED(LLD_CC_GET_CLEANING_STATUS),
    LLD_CC_NAMED(LLD_CC_START_CLEANING),
    LLD_CC_NAMED(LLD_CC_LCD_SPLASH),
    LLD_CC_NAMED(LLD_CC_SET_LCD_COLORS),
    LLD_CC_NAMED(LLD_CC_WRITE_TO_LCD),
    LLD_CC_NAMED(LLD_CC_PASS_THROUGH),
    LLD_CC_NAMED(LLD_CC_RESERVED_25),
    LLD_CC_NAMED(LLD_CC_SET_PAGE_NUMBER),
    LLD_CC_NAMED(LLD_CC_CONTROL),
    LLD_CC_NAMED(LLD_CC_GET_DFD_INFO),
};
#undef LLD_CC_NAMED

/* The constant's name of a code, or nullptr for a code without one. */
constexpr const char *LLDControlCodeToName(DWORD code)
{
    for (const LLDControlCodeName &entry : kLLDControlCodeNames) {
        if (entry.code == code)
            return entry.name;
    }
    return nullptr;
}

/* The code of a constant's name. */
constexpr std::optional<DWORD> LLDControlCodeFromName(std::string_view name)
{
    for (const LLDControlCodeName &entry : kLLDControlCodeNames) {
        if (name == entry.name)
            return entry.code;
    }
    return std::nullopt;
}
