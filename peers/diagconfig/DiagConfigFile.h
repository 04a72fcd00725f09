/*
 * DiagConfigFile: the diagnostics configuration as the configuration server reads it from
 * <ProgramData>/Pelmora/Diagnostics/DiagConfig.ini (UTF-8):
 *
 *     ; comment (also #)
 *     [Emitter]
 *     Path=/absolute/path/of/the/emitter/library
 *
 *     [Pelmora/VUZODIZ]              ; company/application
 *     *=0x3                          ; level of every feature not listed
 *     HAL Service Module=7           ; a feature's level bits, decimal or 0x hex
 *
 * Decisions: section names compare without regard to ASCII case, feature names exactly (as
 * the level map does); blanks around names and values are dropped; lines that do not parse
 * are skipped; the last of repeated entries wins; a missing or unreadable file is an empty
 * configuration.
 *
 * A value object: thread rule of std::string.
 */
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/wintypes.h"

class DiagConfigFile
{
public:
    /* The file in this world. */
    static std::filesystem::path defaultPath();
    static DiagConfigFile parse(std::string_view text);
    static DiagConfigFile load(const std::filesystem::path &path);

    const std::u16string &emitterPath() const { return emitterPath_; }
    /* The feature's level: listed, else the section's '*', else none. */
    std::optional<ULONG> level(const std::u16string &company, const std::u16string &application,
                               const std::u16string &feature) const;
    /* The features the section lists, in file order. */
    std::vector<std::u16string> features(const std::u16string &company,
                                         const std::u16string &application) const;

private:
    struct Section {
        std::vector<std::pair<std::u16string, ULONG>> levels;
        std::optional<ULONG> defaultLevel;
    };

    const Section *section(const std::u16string &company, const std::u16string &application) const;

    std::u16string emitterPath_;
    std::map<std::string, Section> sections_; /* keyed by the lower-case section name */
};
