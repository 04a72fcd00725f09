/*
 * The condition table and the sense record layouts of both generations.
 */
#include "sim/engine/sense.h"

#include <array>

#include "sim/engine/bytes.h"

namespace sim {

namespace {

// One row of the condition table: the condition, its text name, and the sense key, ASC and ASCQ it
// reports.
struct ConditionEntry {
    Condition condition;
    std::string_view name;
    uint8_t key, asc, ascq;
};

// Rows must stay in the order of the Condition enumeration, because entry() indexes the array by
// the enumerator's value; a new enumerator needs a row at the same place and a larger array size.
constexpr std::array<ConditionEntry, 11> kConditions {{
    {Condition::UnitAttention, "unit-attention", 6, 0x00, 0x00},
    {Condition::NotReady, "not-ready", 2, 0x00, 0x00},
    {Condition::LampFailure, "lamp-failure", 4, 0x60, 0x00},
    {Condition::Locked, "locked", 2, 0x15, 0x04},
    {Condition::CoverOpen, "cover-open", 2, 0x80, 0x02},
    {Condition::Jam, "jam", 3, 0x80, 0x01},
    {Condition::Misfeed, "misfeed", 3, 0x80, 0x1D},
    {Condition::Multifeed, "multifeed", 3, 0x80, 0x05},
    {Condition::Busy, "busy", 2, 0x80, 0x00},
    {Condition::NoPaper, "no-paper", 0, 0x80, 0x03},
    {Condition::Ready, "ready", 0, 0x00, 0x00},
}};

const ConditionEntry &entry(Condition condition)
{
    // Example: Condition::Jam is enumerator 5, so this returns the row with key 3, ASC 0x80, ASCQ
    // 0x01.
    return kConditions[size_t(condition)];
}

} // namespace

Sense senseOf(Condition condition)
{
    const auto &e = entry(condition);
    // Only key, ASC and ASCQ come from the table; ILI, information, counters and additional stay
    // 0.
    return makeSense(e.key, e.asc, e.ascq);
}

std::string_view conditionName(Condition condition)
{
    return entry(condition).name;
}

std::optional<Condition> conditionNamed(std::string_view name)
{
    // Linear search over the rows; the names are distinct, so at most one matches, and any other
    // name gives nullopt.
    for (const auto &e : kConditions) {
        if (e.name == name)
            return e.condition;
    }
    return std::nullopt;
}

std::vector<uint8_t> classicSenseRecord(const Sense &sense)
{
    // The 8 header bytes plus the 24 additional bytes announced in byte 7 make the 32.
    std::vector<uint8_t> r(32, 0);
    r[0] = 0x70;
    // Low nibble is the sense key and 0x20 the ILI flag: key 3 with ili set gives 0x23.
    r[2] = uint8_t((sense.key & 0x0F) | (sense.ili ? 0x20 : 0));
    bytes::put32(r, 3, sense.information);
    r[7] = 24;
    r[12] = sense.asc;
    r[13] = sense.ascq;
    bytes::put32(r, 18, sense.additional);
    // counters[0] and [1] get 3 bytes each, at 22-24 and 25-27, and counters[2] the full 4 at
    // 28-31, which fills the record exactly.
    bytes::put24(r, 22, sense.counters[0]);
    bytes::put24(r, 25, sense.counters[1]);
    bytes::put32(r, 28, sense.counters[2]);
    return r;
}

std::vector<uint8_t> newSenseBlock(const Sense &sense)
{
    // Bytes 0-3 carry the head 0, 0, 2, 44; the record's fields start at byte 4.
    std::vector<uint8_t> b(44, 0);
    b[2] = 2;
    b[3] = 44;
    b[4] = 0x70;
    b[5] = uint8_t((sense.key & 0x0F) | (sense.ili ? 0x20 : 0));
    b[7] = sense.asc;
    b[8] = sense.ascq;
    bytes::put32(b, 9, sense.information);
    // The two 24-bit counters are masked and written into 4-byte fields, so the top byte of each
    // field is always 0.
    bytes::put32(b, 19, sense.counters[0] & 0xFFFFFF);
    bytes::put32(b, 23, sense.counters[1] & 0xFFFFFF);
    bytes::put32(b, 27, sense.counters[2]);
    bytes::put32(b, 33, sense.additional);
    return b;
}

} // namespace sim
