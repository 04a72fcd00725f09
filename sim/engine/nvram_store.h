/*
 * The engine's non-volatile memory: the 128-byte record in wire order (big-endian fields),
 * kept in memory and, when a file is named, written through to it at every change.
 *
 * Decisions: the file holds the 128 record bytes and nothing else; a missing file or one of
 * another size starts from the defaults (and is written at the first change). Defaults:
 * counters 0, born 3/14/2024, first scan 0, magnifications 1000, CCD type 1, scan speed 1,
 * serial number "ds0a1b2c3d" (lower case, NUL padded), power-saving time 15 min, power-off
 * time (offset 122) 240 min, identify info "ORBIT", formal name "Damsur Orbit". A failed
 * write is logged and the memory copy stays authoritative. The file is 0600 whatever the
 * umask, as every file of a world.
 *
 * Ownership: owns the record; the file is opened for each load and save only.
 *
 * Thread rule: not thread-safe; the engine calls it under its lock.
 */
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>

namespace sim {

namespace nvram {
constexpr size_t kSize = 128;
constexpr size_t kPadScanCount = 0; /* 32-bit page counters */
constexpr size_t kAdfSimplexCount = 4;
constexpr size_t kAdfDuplexCount = 8;
constexpr size_t kFlatbedCount = 12;
constexpr size_t kPowerSavingTime = 70;
constexpr size_t kRollerCount = 73;
constexpr size_t kPowerOffTime = 122;
} // namespace nvram

using NvramRecord = std::array<uint8_t, nvram::kSize>;

class NvramStore
{
public:
    /* An empty path keeps the record in memory only. */
    explicit NvramStore(std::filesystem::path file);

    static NvramRecord defaults();

    const NvramRecord &record() const { return record_; }
    void write(std::span<const uint8_t, nvram::kSize> record);
    void put16(size_t offset, uint16_t value);
    /* Adds 1 to each 32-bit counter at the offsets, then saves once. */
    void incrementCounters(std::initializer_list<size_t> offsets);

private:
    void save() const;

    std::filesystem::path file_;
    NvramRecord record_;
};

} // namespace sim
