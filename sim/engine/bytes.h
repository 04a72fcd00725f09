/*
 * Big-endian field access for the engine's wire records. Callers size the buffer first; every
 * accessor stays inside it.
 */
#pragma once

#ifndef SIM_ENGINE_BUILDING
#error "sim/engine/bytes.h is internal to the engine"
#endif

#include <cstddef>
#include <cstdint>
#include <span>

namespace sim::bytes {

inline void put16(std::span<uint8_t> b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

inline void put24(std::span<uint8_t> b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v >> 16);
    put16(b, at + 1, v);
}

inline void put32(std::span<uint8_t> b, size_t at, uint32_t v)
{
    put16(b, at, v >> 16);
    put16(b, at + 2, v);
}

inline uint32_t get16(std::span<const uint8_t> b, size_t at)
{
    return uint32_t(b[at]) << 8 | b[at + 1];
}

inline uint32_t get24(std::span<const uint8_t> b, size_t at)
{
    return uint32_t(b[at]) << 16 | get16(b, at + 1);
}

inline uint32_t get32(std::span<const uint8_t> b, size_t at)
{
    return get16(b, at) << 16 | get16(b, at + 2);
}

} // namespace sim::bytes
