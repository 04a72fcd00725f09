#include "platform/world/profile.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/text/ascii_case.h"
#include "platform/text/trim.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

namespace {

std::optional<std::u16string> readProfileText(const WCHAR *fileName)
{
    std::ifstream file(platform::world::fromWindowsPath(fileName), std::ios::binary);
    if (!file)
        return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF
        && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string text;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i])
                                                 | static_cast<unsigned char>(bytes[i + 1]) << 8));
        return text;
    }
    return platform::toUtf16(bytes);
}

/* The value of the key in the section, trimmed. */
std::optional<std::u16string> findValue(std::u16string_view text, std::u16string_view section,
                                        std::u16string_view key)
{
    const std::u16string wantedSection = platform::lowerAscii(section);
    const std::u16string wantedKey = platform::lowerAscii(key);
    bool inSection = false;
    while (!text.empty()) {
        const size_t end = text.find(u'\n');
        const std::u16string_view line = platform::trimBlanks(text.substr(0, end));
        text.remove_prefix(end == std::u16string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.front() == u'[') {
            const size_t close = line.find(u']');
            const std::u16string_view name
                = platform::trimBlanks(line.substr(1, close == line.npos ? line.npos : close - 1));
            inSection = platform::lowerAscii(name) == wantedSection;
            continue;
        }
        const size_t equals = line.find(u'=');
        if (!inSection || equals == line.npos)
            continue;
        if (platform::lowerAscii(platform::trimBlanks(line.substr(0, equals))) == wantedKey)
            return std::u16string(platform::trimBlanks(line.substr(equals + 1)));
    }
    return std::nullopt;
}

} // namespace

extern "C" UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault,
                                      LPCWSTR lpFileName)
{
    const UINT fallback = static_cast<UINT>(nDefault);
    if (!lpAppName || !lpKeyName || !lpFileName)
        return fallback;
    const std::optional<std::u16string> text = readProfileText(lpFileName);
    if (!text)
        return fallback;
    const std::optional<std::u16string> value = findValue(*text, lpAppName, lpKeyName);
    if (!value)
        return fallback;
    if (!value->empty() && value->front() == u'-')
        return 0;
    UINT result = 0;
    for (char16_t c : *value) {
        if (c < u'0' || c > u'9')
            break;
        result = result * 10 + static_cast<UINT>(c - u'0');
    }
    return result;
}
