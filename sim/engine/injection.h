/*
 * Fault injection rules: a rule matches commands by opcode, optionally by data type, and
 * fires on the n-th matching command with one action.
 *
 * Decisions: occurrences count from 1 among the commands the rule matches since it was added;
 * a rule with occurrence n fires once, on the n-th, and is then dropped; occurrence 0 fires
 * on every match and stays. When several rules fire on one command, the first added wins and
 * the others are spent all the same.
 *
 * Thread rule: not thread-safe; the engine calls it under its lock.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/engine/sense.h"

namespace sim {

enum class Phase : uint8_t { Command, Data, Status };

struct Action {
    enum class Kind : uint8_t {
        Check, /* CHECK CONDITION with `sense` instead of the command's answer */
        Hang, /* the engine never answers `phase`; only a cancel ends the transfer */
        Delay, /* the answer comes `value` ms late */
        Stall, /* the transfer of `phase` fails with ERROR_GEN_FAILURE; the command ends */
        ShortData, /* the data phase moves at most `value` bytes (0: a zero-length packet) */
        ShortStatus, /* the status packet carries `value` bytes */
        StatusByte, /* the status byte is `value`, no sense */
        Disconnect, /* now (command phase) or, with midData, after `value` data bytes */
    };
    Kind kind = Kind::Check;
    Sense sense;
    Phase phase = Phase::Command;
    uint32_t value = 0;
    bool midData = false;
    std::optional<uint32_t> reconnectMs; /* Disconnect: come back after this long */
};

struct InjectionRule {
    uint8_t opcode = 0;
    std::optional<uint16_t> dataType; /* empty: any */
    uint32_t occurrence = 1; /* 0: every match */
    Action action;
};

class InjectionRules
{
public:
    void add(const InjectionRule &rule) { rules_.push_back({rule, 0}); }
    void clear() { rules_.clear(); }
    size_t size() const { return rules_.size(); }
    /* Counts the command against every rule and answers the action that fires, if any. */
    std::optional<Action> match(uint8_t opcode, std::optional<uint16_t> dataType);

private:
    struct Entry {
        InjectionRule rule;
        uint32_t seen;
    };
    std::vector<Entry> rules_;
};

} // namespace sim
