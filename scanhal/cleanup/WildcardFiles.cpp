/*
 * Wildcard matching and the listing of a folder's matching files.
 */
#include "scanhal/cleanup/WildcardFiles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"

bool MatchesWildcard(std::u16string_view strName, std::u16string_view strPattern)
{
    /* The classic backtracking walk: on a mismatch after a '*', let that star take one more
     * character. */
    size_t name = 0, pattern = 0;
    // npos means no '*' has been met yet. starName is the name position that the latest star's
    // match began at.
    size_t starPattern = std::u16string_view::npos, starName = 0;
    while (name < strName.size()) {
        if (pattern < strPattern.size()
            && (strPattern[pattern] == u'?'
                || platform::asciiLower(strPattern[pattern])
                    == platform::asciiLower(strName[name]))) {
            ++name;
            ++pattern;
        } else if (pattern < strPattern.size() && strPattern[pattern] == u'*') {
            // A star first matches nothing. Its position and the name position are saved for
            // backtracking.
            starPattern = pattern++;
            starName = name;
        } else if (starPattern != std::u16string_view::npos) {
            // Only the latest star is retried: it swallows one more name character, and the
            // pattern resumes just after it. Earlier stars keep their match.
            pattern = starPattern + 1;
            name = ++starName;
        } else {
            return false;
        }
    }
    // Stars left over at the end match the empty rest, so "" matches "*" and "PQMTHQ_.exe" matches
    // "PQMTHQ_*.exe".
    while (pattern < strPattern.size() && strPattern[pattern] == u'*')
        ++pattern;
    return pattern == strPattern.size();
}

std::vector<std::u16string> FindMatchingFiles(const std::u16string &strFolder,
                                              std::u16string_view strPattern)
{
    std::vector<std::u16string> names;
    std::error_code error;
    // If the folder cannot be opened, error is set and the loop never runs, so the result is
    // empty. An error during listing ends the loop and keeps the names found so far.
    for (std::filesystem::directory_iterator it(platform::toUtf8(strFolder), error), end;
         !error && it != end; it.increment(error)) {
        std::error_code typeError;
        // An entry whose type cannot be read is skipped like a folder. typeError is not reported.
        if (!it->is_regular_file(typeError))
            continue;
        std::u16string name = platform::toUtf16(it->path().filename().string());
        if (MatchesWildcard(name, strPattern))
            names.push_back(std::move(name));
    }
    // The names are sorted case-insensitively, so callers walk the files in the same order
    // whatever order the directory iterator gives.
    std::sort(names.begin(), names.end(), [](const std::u16string &a, const std::u16string &b) {
        return platform::compareNoCase(std::u16string_view(a), std::u16string_view(b)) < 0;
    });
    return names;
}
