/*
 * Sense data: what the engine reports after CHECK CONDITION and as its current condition,
 * the named conditions of the scanner, and the two wire forms of the sense record.
 *
 * Decisions: the error code byte is 0x70 (current error); the classic record announces 24
 * additional bytes; the New 44-byte block carries the head 0, 0, 2, 44 like the other fixed
 * blocks (the driver reads only the fields behind it). Conditions are reported by the
 * readiness queries in the order of the Condition enumeration: the first one set wins.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sim {

struct Sense {
    uint8_t key = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;
    bool ili = false;
    uint32_t information = 0; /* residue of a short transfer */
    uint32_t counters[3] = {0, 0, 0}; /* pixels (24 bits), lines (24 bits), bytes */
    uint32_t additional = 0; /* New block bytes 33-36 */

    friend bool operator==(const Sense &, const Sense &) = default;
};

inline Sense makeSense(uint8_t key, uint8_t asc, uint8_t ascq)
{
    Sense s;
    s.key = key;
    s.asc = asc;
    s.ascq = ascq;
    return s;
}

/* The senses the engine raises itself. */
namespace senses {
inline Sense invalidOpcode()
{
    return makeSense(5, 0x20, 0);
}
inline Sense invalidCdbField()
{
    return makeSense(5, 0x24, 0);
}
inline Sense parameterListLength()
{
    return makeSense(5, 0x1A, 0);
}
inline Sense invalidParameterField()
{
    return makeSense(5, 0x26, 0);
}
inline Sense sequenceError()
{
    return makeSense(5, 0x2C, 0);
}
inline Sense noScan()
{
    return makeSense(2, 0x04, 0);
}
inline Sense emptyFeeder()
{
    return makeSense(2, 0x80, 0x03);
}
} // namespace senses

/* Conditions in reporting order (Ready is the absence of all others). */
enum class Condition : uint8_t {
    UnitAttention,
    NotReady,
    LampFailure,
    Locked,
    CoverOpen,
    Jam,
    Misfeed,
    Multifeed,
    Busy,
    NoPaper,
    Ready,
};

Sense senseOf(Condition condition);
std::string_view conditionName(Condition condition);
std::optional<Condition> conditionNamed(std::string_view name);

/* Classic REQUEST SENSE answer: 32 bytes, multi-byte fields big-endian. */
std::vector<uint8_t> classicSenseRecord(const Sense &sense);
/* New REQUEST SENSE answer: the 44-byte block. */
std::vector<uint8_t> newSenseBlock(const Sense &sense);

} // namespace sim
