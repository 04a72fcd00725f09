/*
 * A GUID as registry text: upper-case hexadecimal in one pair of braces.
 *
 * Thread-safe.
 */
#pragma once

#include <string>

#include "platform/oleaut/guid.h"

inline std::u16string BracedGuidText(REFGUID guid)
{
    WCHAR text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}
