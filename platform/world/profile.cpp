#include "platform/world/profile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>

#include <sys/stat.h>

#include "platform/base/lasterror.h"
#include "platform/base/log.h"
#include "platform/base/owner_only.h"
#include "platform/base/winerror.h"
#include "platform/text/ascii_case.h"
#include "platform/text/trim.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

PLATFORM_LOG_CATEGORY(Profile, "Platform.Profile")

namespace {

struct ProfileText {
    std::u16string text;
    bool utf16 = false;
};

std::optional<ProfileText> readProfileText(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF
        && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        ProfileText profile {{}, true};
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            profile.text.push_back(
                static_cast<char16_t>(static_cast<unsigned char>(bytes[i])
                                      | static_cast<unsigned char>(bytes[i + 1]) << 8));
        return profile;
    }
    return ProfileText {platform::toUtf16(bytes), false};
}

std::string encode(const ProfileText &profile)
{
    if (!profile.utf16)
        return platform::toUtf8(profile.text);
    std::string bytes = "\xFF\xFE";
    for (char16_t c : profile.text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

/* Where a key stands in a profile's text. */
struct KeyPlace {
    bool sectionFound = false;
    /* The key's line, without its line end, and the trimmed value. */
    size_t lineBegin = 0;
    size_t lineEnd = 0;
    std::optional<std::u16string> value;
    /* After the line end of the first matching section's last entry (or its header). */
    size_t insertAt = 0;
};

KeyPlace locate(std::u16string_view text, std::u16string_view section, std::u16string_view key)
{
    const std::u16string wantedSection = platform::lowerAscii(section);
    const std::u16string wantedKey = platform::lowerAscii(key);
    KeyPlace place;
    bool inSection = false;
    bool inFirstSection = false;
    for (size_t begin = 0; begin < text.size();) {
        const size_t newline = text.find(u'\n', begin);
        const size_t end = newline == text.npos ? text.size() : newline;
        const size_t next = newline == text.npos ? text.size() : newline + 1;
        const std::u16string_view line = platform::trimBlanks(text.substr(begin, end - begin));
        if (!line.empty() && line.front() == u'[') {
            const size_t close = line.find(u']');
            const std::u16string_view name
                = platform::trimBlanks(line.substr(1, close == line.npos ? line.npos : close - 1));
            inSection = platform::lowerAscii(name) == wantedSection;
            inFirstSection = inSection && !place.sectionFound;
            if (inFirstSection) {
                place.sectionFound = true;
                place.insertAt = next;
            }
        } else if (inSection) {
            if (inFirstSection && !line.empty())
                place.insertAt = next;
            const size_t equals = line.find(u'=');
            if (!place.value && equals != line.npos
                && platform::lowerAscii(platform::trimBlanks(line.substr(0, equals)))
                    == wantedKey) {
                place.value = std::u16string(platform::trimBlanks(line.substr(equals + 1)));
                place.lineBegin = begin;
                place.lineEnd = end > begin && text[end - 1] == u'\r' ? end - 1 : end;
            }
        }
        begin = next;
    }
    return place;
}

bool hasLineBreak(const WCHAR *text)
{
    return std::u16string_view(text).find_first_of(u"\r\n") != std::u16string_view::npos;
}

DWORD win32FromErrno(int error, const char *what)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    default:
        PLOG(Profile, Warn) << what << " failed, errno " << error;
        return ERROR_GEN_FAILURE;
    }
}

/* Writes the bytes beside the file and renames them over it. */
bool replaceFile(const std::filesystem::path &path, const std::string &bytes)
{
    std::string temporary
        = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        SetLastError(win32FromErrno(errno, "mkstemp"));
        return false;
    }
    struct stat existing {
    };
    /* The owner's alone, as everything the world holds: a file found with group or other
     * bits loses them. */
    const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? existing.st_mode & 07777
                                                             : platform::kOwnerFileMode;
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    const bool ok = written == bytes.size() && ::fchmod(fd, mode) == 0 && platform::keepToOwner(fd)
        && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        SetLastError(win32FromErrno(ok ? errno : error, ok ? "rename" : "write"));
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

extern "C" UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault,
                                      LPCWSTR lpFileName)
{
    const UINT fallback = static_cast<UINT>(nDefault);
    if (!lpAppName || !lpKeyName || !lpFileName)
        return fallback;
    const std::optional<ProfileText> profile
        = readProfileText(platform::world::fromWindowsPath(lpFileName));
    if (!profile)
        return fallback;
    const std::optional<std::u16string> value = locate(profile->text, lpAppName, lpKeyName).value;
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

extern "C" DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                          LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName)
{
    if (!lpReturnedString || nSize == 0)
        return 0;
    std::u16string text(platform::trimBlanks(std::u16string_view(lpDefault ? lpDefault : u"")));
    if (lpAppName && lpKeyName && lpFileName) {
        const std::optional<ProfileText> profile
            = readProfileText(platform::world::fromWindowsPath(lpFileName));
        if (profile) {
            std::optional<std::u16string> value = locate(profile->text, lpAppName, lpKeyName).value;
            if (value)
                text = std::move(*value);
        }
    }
    const size_t copied = std::min<size_t>(text.size(), nSize - 1);
    std::copy_n(text.begin(), copied, lpReturnedString);
    lpReturnedString[copied] = u'\0';
    return static_cast<DWORD>(copied);
}

extern "C" BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString,
                                           LPCWSTR lpFileName)
{
    if (!lpAppName || !lpKeyName || !lpString || !lpFileName || hasLineBreak(lpAppName)
        || hasLineBreak(lpKeyName) || hasLineBreak(lpString)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::filesystem::path path = platform::world::fromWindowsPath(lpFileName);
    ProfileText profile = readProfileText(path).value_or(ProfileText {});
    std::u16string &text = profile.text;
    const std::u16string entry = std::u16string(lpKeyName) + u"=" + lpString;
    const KeyPlace place = locate(text, lpAppName, lpKeyName);
    const bool endsInLineBreak = text.empty() || text.back() == u'\n';
    if (place.value) {
        text.replace(place.lineBegin, place.lineEnd - place.lineBegin, entry);
    } else if (place.sectionFound) {
        const bool atEnd = place.insertAt == text.size();
        text.insert(place.insertAt, (atEnd && !endsInLineBreak ? u"\r\n" : u"") + entry + u"\r\n");
    } else {
        text += (endsInLineBreak ? u"[" : u"\r\n[") + std::u16string(lpAppName) + u"]\r\n" + entry
            + u"\r\n";
    }
    return replaceFile(path, encode(profile)) ? TRUE : FALSE;
}
