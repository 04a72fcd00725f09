/*
 * The USB identifiers of this scanner model, in one place.
 *
 * Decision: the values are ours, chosen so that no real device carries them; the device-list
 * code sets them into the enumerator.
 */
#pragma once

#include "platform/base/wintypes.h"

inline constexpr DWORD SCANNER_USB_VID = 0xF1A5;
inline constexpr DWORD SCANNER_USB_PID = 0x0D5E;
