/*
 * The command log: one record per descriptor block the engine accepted, in arrival order,
 * completed with the status when the command answers.
 *
 * Decisions: what the log shows is what went on the wire. status is the status byte once the
 * client has read the whole status packet, and -1 until then and for good when it never does
 * (hung, delayed, aborted, a cut status packet, a client that went away); dataBytes counts
 * the bytes of the command's data the client took from bulk-in for a read command, or the
 * bytes the engine accepted for a write command; time counts from the engine's start.
 *
 * Thread rule: not thread-safe; the engine calls it under its lock.
 */
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct CommandRecord {
    uint64_t serial = 0;
    uint8_t opcode = 0;
    uint16_t dataType = 0; /* READ and SEND only */
    uint32_t length = 0; /* transfer length announced by the block */
    uint32_t dataBytes = 0;
    int status = -1;
    std::chrono::milliseconds time {0};
    std::array<uint8_t, 12> cdb {};
};

class CommandLog
{
public:
    void add(const CommandRecord &record) { records_.push_back(record); }
    /* The record of the command with this serial, or null when the log was cleared since. */
    CommandRecord *find(uint64_t serial);
    const std::vector<CommandRecord> &records() const { return records_; }
    void clear() { records_.clear(); }
    /* One line per record: "op=0xAA type=0x0085 len=135 data=135 status=0 t=12ms". */
    std::string dump() const;

private:
    std::vector<CommandRecord> records_;
};

} // namespace sim
