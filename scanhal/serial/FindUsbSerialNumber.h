/*
 * The USB serial number of a scanner, found by walking the USB tree: every host controller
 * "\\.\HCD0" to "\\.\HCD9", its root hub and every hub below, until the port whose device
 * has the vendor and product id and whose driver key name is the one looked for.
 *
 * Decisions:
 * - The first port of a hub whose device has the ids ends the walk of that hub, whatever its
 *   driver key name: a second scanner of the same model on a later port of the same hub is
 *   not found. Later controllers are still walked, and a later find replaces the result.
 * - A string descriptor counts only when at least its length and type came back, its type
 *   is 3, its length is even and equals the bytes returned after the request head. The
 *   language list must also hold a language; a list without one gives no serial number.
 * - Every device that cannot be opened and every request that fails skips its controller,
 *   hub or port.
 *
 * Thread-safe: each lookup keeps its state to itself.
 */
#pragma once

#include <string>

#include "platform/base/wintypes.h"

/* The serial number text, empty when none was found. */
std::u16string FindUsbSerialNumber(USHORT usVendorId, USHORT usProductId,
                                   const std::u16string &strDriverKeyName);
