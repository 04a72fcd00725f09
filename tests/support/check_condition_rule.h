/*
 * The fault that most tests against the simulated engine inject: a command answered with
 * CHECK CONDITION and a given sense. Header-only, for the test programs that link the engine.
 */
#pragma once

#include <cstdint>
#include <optional>

#include "sim/engine/injection.h"
#include "sim/engine/sense.h"

namespace scanstack::test {

/* Matches opcode (and dataType, when given) and answers the occurrence-th match (0: every
 * one) with CHECK CONDITION and sense. */
inline sim::InjectionRule checkConditionRule(uint8_t opcode, std::optional<uint16_t> dataType,
                                             const sim::Sense &sense, uint32_t occurrence = 1)
{
    sim::InjectionRule rule;
    rule.opcode = opcode;
    rule.dataType = dataType;
    rule.occurrence = occurrence;
    rule.action.kind = sim::Action::Kind::Check;
    rule.action.sense = sense;
    return rule;
}

} // namespace scanstack::test
