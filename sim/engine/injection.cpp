/*
 * Rule matching and occurrence counting.
 */
#include "sim/engine/injection.h"

namespace sim {

// Each rule whose opcode matches, and whose data type matches when it names one, counts the
// command. A rule naming a data type never matches a command without one. Because erase hands back
// the next entry, the walk still reaches every later rule.
std::optional<Action> InjectionRules::match(uint8_t opcode, std::optional<uint16_t> dataType)
{
    std::optional<Action> fired;
    for (auto it = rules_.begin(); it != rules_.end();) {
        const auto &rule = it->rule;
        bool matches = rule.opcode == opcode && (!rule.dataType || rule.dataType == dataType);
        if (!matches) {
            ++it;
            continue;
        }
        ++it->seen;
        bool fires = rule.occurrence == 0 || it->seen == rule.occurrence;
        if (fires && !fired)
            fired = rule.action;
        if (fires && rule.occurrence != 0)
            it = rules_.erase(it);
        else
            ++it;
    }
    return fired;
}

} // namespace sim
