/*
 * The button presses of the driver's Buttons document, the DisableButtons mask that drops
 * some of them, and the names of the consumer's events a press sets.
 *
 * Decisions: every Button element of a document counts (the driver cleared every press it
 * reported), each with its own function number and length; elements of other buttons than 2
 * and 3 are skipped.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/base/wintypes.h"

/* The DisableButtons bits. */
constexpr DWORD HAL_MASK_BUTTON2 = 0x1;
constexpr DWORD HAL_MASK_BUTTON3 = 0x2;
constexpr DWORD HAL_MASK_BUTTON2_LONG = 0x10000;
constexpr DWORD HAL_MASK_BUTTON3_LONG = 0x20000;

struct HALButtonPress {
    int button; /* 2 or 3 */
    int function;
    bool longPress;

    bool operator==(const HALButtonPress &) const = default;
};

/* The presses a document reports; none when it does not parse or reports only an Event. */
std::vector<HALButtonPress> ParseButtons(const WCHAR *text);

/* The press survives the mask. */
bool IsButtonKept(const HALButtonPress &press, DWORD dwMask);

/* "Global\{<consumer>}!<friendly name>!Configure" */
std::u16string ConfigureEventName(const std::u16string &strFriendlyName);
/* "Global\{<consumer>}!<friendly name>!SIMPLEX:F<n>!<n - 1>" for button 2, "...DUPLEX:F<n>!
 * <n + 8>" for button 3. */
std::u16string FunctionEventName(const std::u16string &strFriendlyName,
                                 const HALButtonPress &press);
