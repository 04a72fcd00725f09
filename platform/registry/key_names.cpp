/*
 * Name folding and path splitting. Only ASCII letters fold, as everywhere else in the
 * platform; upper case is the folded form because Windows sorts names upper-cased.
 */
#include "platform/registry/key_names.h"

#include "platform/base/winerror.h"
#include "platform/text/ascii_case.h"

namespace platform::registry {

std::string foldName(std::u16string_view name)
{
    std::string folded;
    folded.reserve(name.size() * 2);
    for (char16_t c : name) {
        c = asciiUpper(c);
        folded += static_cast<char>(c >> 8);
        folded += static_cast<char>(c & 0xFF);
    }
    return folded;
}

KeyPath parseKeyPath(LPCWSTR path)
{
    KeyPath result {ERROR_SUCCESS, {}};
    std::u16string_view rest(path ? path : u"");
    if (!rest.empty() && rest.front() == u'\\')
        return {ERROR_BAD_PATHNAME, {}};
    while (!rest.empty() && rest.back() == u'\\')
        rest.remove_suffix(1);
    if (rest.empty())
        return result;
    for (;;) {
        const size_t end = rest.find(u'\\');
        const std::u16string_view part = rest.substr(0, end);
        if (part.empty())
            return {ERROR_BAD_PATHNAME, {}};
        if (part.size() > kMaxKeyNameLength)
            return {ERROR_INVALID_PARAMETER, {}};
        result.parts.emplace_back(part);
        if (end == std::u16string_view::npos)
            return result;
        rest.remove_prefix(end + 1);
    }
}

} // namespace platform::registry
