/*
 * The 32 bits a "0x%08X" log field shows of a pointer: the log formats of the in-process HAL
 * and of the settings panel print pointers as 32-bit values.
 *
 * Thread-safe.
 */
#pragma once

#include <cstdint>

inline unsigned PointerBits(const void *p)
{
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}
