/*
 * The byte pattern the file-mapping tests write in one process and check in another: it
 * differs from page to page, so a view at a wrong offset does not pass for a right one.
 */
#pragma once

#include <cstddef>

namespace scanstack::test {

/* What check-and-mark writes over the first and last byte. */
constexpr unsigned char kMark = 0xA5;

inline unsigned char patternByte(size_t at)
{
    return static_cast<unsigned char>((at * 31 + at / 4096 + 7) & 0xFF);
}

inline void fillPattern(unsigned char *bytes, size_t size, size_t from = 0)
{
    for (size_t i = 0; i < size; ++i)
        bytes[i] = patternByte(from + i);
}

/* Whether the bytes hold the pattern as it runs from offset from. */
inline bool hasPattern(const unsigned char *bytes, size_t size, size_t from = 0)
{
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != patternByte(from + i))
            return false;
    return true;
}

} // namespace scanstack::test
