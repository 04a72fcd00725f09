/*
 * The vendor and product ids a device name carries: from its first "vid_", the 17
 * characters "vid_%X&pid_%X" read as two hexadecimal numbers.
 *
 * Decisions: the text is lower-cased first; a number that cannot be read is 0, and so is
 * the product id when the vendor id cannot be read. Digits past the 17 characters are not
 * read.
 *
 * Thread-safe.
 */
#pragma once

#include <string_view>

#include "platform/base/wintypes.h"

struct UsbDeviceIds {
    bool bFound = false; /* the name holds "vid_" */
    ULONG ulVendorId = 0;
    ULONG ulProductId = 0;
};

UsbDeviceIds ReadUsbDeviceIds(std::u16string_view strName);
