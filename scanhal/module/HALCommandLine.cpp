/*
 * Finds the acting switch in the command-line tokens. The registration switches are searched
 * across every token before "Service" is searched at all.
 */
#include "scanhal/module/HALCommandLine.h"

#include <array>
#include <utility>

#include "platform/text/wcs.h"

namespace {

constexpr std::array<std::pair<const char16_t *, HALSwitch>, 4> kRegistrationSwitches = {{
    {u"UnregServer", HALSwitch::UnregServer},
    {u"RegServer", HALSwitch::RegServer},
    {u"UnregServerPerUser", HALSwitch::UnregServerPerUser},
    {u"RegServerPerUser", HALSwitch::RegServerPerUser},
}};

bool IsSwitch(const std::u16string &token, const char16_t *word)
{
    // The size check rejects a lone "-" or "/". "/regserver" matches RegServer, but "/RegServer2"
    // does not.
    return token.size() > 1 && (token[0] == u'-' || token[0] == u'/')
        && _wcsicmp(token.c_str() + 1, word) == 0;
}

} // namespace

HALSwitch FindHALSwitch(std::span<const std::u16string> tokens)
{
    // Tokens form the outer loop, so the earliest registration token wins: "-RegServer
    // -UnregServer" gives RegServer.
    for (const std::u16string &token : tokens)
        for (const auto &[word, found] : kRegistrationSwitches)
            if (IsSwitch(token, word))
                return found;
    for (const std::u16string &token : tokens)
        if (IsSwitch(token, u"Service"))
            return HALSwitch::Service;
    return HALSwitch::None;
}
