/*
 * Reading DiagConfig.ini.
 */
#include "peers/diagconfig/DiagConfigFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/text/ascii_case.h"
#include "platform/text/trim.h"
#include "platform/text/utf.h"
#include "platform/world/shell_folders.h"
#include "platform/world/world.h"

namespace {

std::optional<ULONG> parseLevel(std::string_view text)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits(hex ? text.substr(2) : text);
    if (digits.empty()
        || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789")
            != std::string::npos)
        return std::nullopt;
    errno = 0;
    const unsigned long long value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    if (errno == ERANGE || value > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<ULONG>(value);
}

std::string sectionKey(const std::u16string &company, const std::u16string &application)
{
    return platform::lowerAscii(platform::toUtf8(company) + "/" + platform::toUtf8(application));
}

} // namespace

std::filesystem::path DiagConfigFile::defaultPath()
{
    WCHAR folder[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                     folder);
    return platform::world::fromWindowsPath(std::u16string(folder)
                                            + u"\\Pelmora\\Diagnostics\\DiagConfig.ini");
}

DiagConfigFile DiagConfigFile::parse(std::string_view text)
{
    DiagConfigFile config;
    std::string current;
    bool inSection = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = platform::trimBlanks(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            inSection = close != std::string_view::npos;
            if (inSection)
                current = platform::lowerAscii(platform::trimBlanks(line.substr(1, close - 1)));
            continue;
        }
        const size_t eq = line.find('=');
        if (!inSection || eq == std::string_view::npos)
            continue;
        const std::string_view key = platform::trimBlanks(line.substr(0, eq));
        const std::string_view value = platform::trimBlanks(line.substr(eq + 1));
        if (current == "emitter") {
            if (platform::lowerAscii(key) == "path")
                config.emitterPath_ = platform::toUtf16(value);
            continue;
        }
        const std::optional<ULONG> level = parseLevel(value);
        if (key.empty() || !level)
            continue;
        Section &section = config.sections_[current];
        if (key == "*") {
            section.defaultLevel = level;
            continue;
        }
        const std::u16string name = platform::toUtf16(key);
        auto it = std::find_if(section.levels.begin(), section.levels.end(),
                               [&](const auto &entry) { return entry.first == name; });
        if (it != section.levels.end())
            it->second = *level;
        else
            section.levels.emplace_back(name, *level);
    }
    return config;
}

DiagConfigFile DiagConfigFile::load(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

const DiagConfigFile::Section *DiagConfigFile::section(const std::u16string &company,
                                                       const std::u16string &application) const
{
    auto it = sections_.find(sectionKey(company, application));
    return it == sections_.end() ? nullptr : &it->second;
}

std::optional<ULONG> DiagConfigFile::level(const std::u16string &company,
                                           const std::u16string &application,
                                           const std::u16string &feature) const
{
    const Section *s = section(company, application);
    if (!s)
        return std::nullopt;
    for (const auto &[name, level] : s->levels) {
        if (name == feature)
            return level;
    }
    return s->defaultLevel;
}

std::vector<std::u16string> DiagConfigFile::features(const std::u16string &company,
                                                     const std::u16string &application) const
{
    std::vector<std::u16string> names;
    if (const Section *s = section(company, application)) {
        for (const auto &entry : s->levels)
            names.push_back(entry.first);
    }
    return names;
}
