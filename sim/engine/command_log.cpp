/*
 * Command log lookup and its text form.
 */
#include "sim/engine/command_log.h"

#include <cstdio>

namespace sim {

// Searches newest first, so the latest record with the serial wins. The pointer is into the
// vector, and any add or clear can invalidate it.
CommandRecord *CommandLog::find(uint64_t serial)
{
    for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
        if (it->serial == serial)
            return &*it;
    }
    return nullptr;
}

std::string CommandLog::dump() const
{
    std::string text;
    char line[128];
    for (const auto &r : records_) {
        // snprintf cuts a line longer than 127 characters. A status of -1 prints as -1.
        std::snprintf(line, sizeof line,
                      "op=0x%02X type=0x%04X len=%u data=%u status=%d t=%lldms\n", r.opcode,
                      r.dataType, r.length, r.dataBytes, r.status,
                      static_cast<long long>(r.time.count()));
        text += line;
    }
    return text;
}

} // namespace sim
