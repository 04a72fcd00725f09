/*
 * Big-endian fields of the engine's command blocks and data blocks.
 */
#pragma once

#include "platform/base/wintypes.h"

inline void putBE16(BYTE *at, WORD value)
{
    at[0] = static_cast<BYTE>(value >> 8);
    at[1] = static_cast<BYTE>(value);
}

inline void putBE32(BYTE *at, DWORD value)
{
    putBE16(at, static_cast<WORD>(value >> 16));
    putBE16(at + 2, static_cast<WORD>(value));
}
