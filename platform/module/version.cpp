/*
 * Version blocks: parsed from the module's version section, laid out for VerQueryValueW as
 *   BlockHeader | StringEntry[stringCount] | UTF-16 keys and values (each with its NUL)
 * with offsets from the block's start. VerQueryValueW checks every offset against the
 * block's recorded size, which GetFileVersionInfoW lowers when it truncates.
 */
#include "platform/module/version.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "platform/base/lasterror.h"
#include "platform/base/unique_handle.h"
#include "platform/base/winerror.h"
#include "platform/module/elf_file.h"
#include "platform/module/loaded_modules.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

using namespace platform::module::detail;

namespace {

constexpr const char *kSectionName = ".scanstack.version";
constexpr std::string_view kFirstLine = "SCANSTACK-VERSION-1";
constexpr size_t kMaxSection = 64 * 1024;
constexpr DWORD kBlockMagic = 0x42565353; /* "SSVB" */
constexpr WORD kLanguage = 0x0409;
constexpr WORD kCodePage = 1200;

struct BlockHeader {
    DWORD magic;
    DWORD size;
    VS_FIXEDFILEINFO fixed;
    DWORD translation;
    DWORD stringCount;
};

struct StringEntry {
    DWORD keyOffset;
    DWORD keyLength; /* characters, without the NUL */
    DWORD valueOffset;
    DWORD valueLength; /* characters, with the NUL */
};

struct VersionText {
    VS_FIXEDFILEINFO fixed {};
    std::vector<std::pair<std::u16string, std::u16string>> strings;
};

/* "a.b.c.d" into the MS and LS words. */
bool parseFourPart(std::string_view text, DWORD &ms, DWORD &ls)
{
    WORD parts[4];
    const char *p = text.data();
    const char *end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        const auto [next, ec] = std::from_chars(p, end, parts[i]);
        if (ec != std::errc() || (i < 3 && (next == end || *next != '.')))
            return false;
        p = i < 3 ? next + 1 : next;
    }
    if (p != end)
        return false;
    ms = static_cast<DWORD>(parts[0]) << 16 | parts[1];
    ls = static_cast<DWORD>(parts[2]) << 16 | parts[3];
    return true;
}

std::optional<VersionText> parseSection(const std::string &section)
{
    const size_t nul = section.find('\0');
    if (nul == std::string::npos)
        return std::nullopt;
    std::string_view rest(section.data(), nul);

    VersionText version;
    version.fixed.dwSignature = VS_FFI_SIGNATURE;
    version.fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
    version.fixed.dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
    version.fixed.dwFileOS = VOS_NT_WINDOWS32;
    bool first = true;
    while (!rest.empty()) {
        const size_t newline = rest.find('\n');
        const std::string_view line = rest.substr(0, newline);
        rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
        if (first) {
            if (line != kFirstLine)
                return std::nullopt;
            first = false;
            continue;
        }
        if (line.empty())
            continue;
        const size_t equals = line.find('=');
        if (equals == 0 || equals == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        VS_FIXEDFILEINFO &fixed = version.fixed;
        if (key == "@FileVersion") {
            if (!parseFourPart(value, fixed.dwFileVersionMS, fixed.dwFileVersionLS))
                return std::nullopt;
        } else if (key == "@ProductVersion") {
            if (!parseFourPart(value, fixed.dwProductVersionMS, fixed.dwProductVersionLS))
                return std::nullopt;
        } else if (key == "@FileType") {
            const auto [end, ec]
                = std::from_chars(value.data(), value.data() + value.size(), fixed.dwFileType);
            if (ec != std::errc() || end != value.data() + value.size())
                return std::nullopt;
        } else if (key[0] == '@') {
            return std::nullopt;
        } else {
            version.strings.emplace_back(platform::toUtf16(key), platform::toUtf16(value));
        }
    }
    if (first)
        return std::nullopt;
    return version;
}

std::vector<BYTE> buildBlock(const VersionText &version)
{
    const size_t tableEnd = sizeof(BlockHeader) + version.strings.size() * sizeof(StringEntry);
    std::u16string text;
    std::vector<StringEntry> entries;
    const auto offsetOf
        = [&]() { return static_cast<DWORD>(tableEnd + text.size() * sizeof(char16_t)); };
    for (const auto &[key, value] : version.strings) {
        StringEntry entry;
        entry.keyOffset = offsetOf();
        entry.keyLength = static_cast<DWORD>(key.size());
        text += key;
        text += u'\0';
        entry.valueOffset = offsetOf();
        entry.valueLength = static_cast<DWORD>(value.size() + 1);
        text += value;
        text += u'\0';
        entries.push_back(entry);
    }

    BlockHeader header {};
    header.magic = kBlockMagic;
    header.size = offsetOf();
    header.fixed = version.fixed;
    header.translation = static_cast<DWORD>(kCodePage) << 16 | kLanguage;
    header.stringCount = static_cast<DWORD>(entries.size());

    const auto *headerBytes = reinterpret_cast<const BYTE *>(&header);
    const auto *entryBytes = reinterpret_cast<const BYTE *>(entries.data());
    const auto *textBytes = reinterpret_cast<const BYTE *>(text.data());
    std::vector<BYTE> block(headerBytes, headerBytes + sizeof header);
    block.insert(block.end(), entryBytes, entryBytes + entries.size() * sizeof(StringEntry));
    block.insert(block.end(), textBytes, textBytes + text.size() * sizeof(char16_t));
    return block;
}

DWORD errorOfOpen(int error)
{
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    default:
        return ERROR_ACCESS_DENIED;
    }
}

std::optional<std::vector<BYTE>> readBlock(LPCWSTR lptstrFilename)
{
    const std::u16string_view name(lptstrFilename);
    std::filesystem::path path;
    if (hasFolder(name)) {
        path = platform::world::fromWindowsPath(name);
    } else {
        const std::string plain = platform::toUtf8(name);
        path = searchLibraryFile(plain).value_or(std::filesystem::path(plain));
    }
    platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        SetLastError(errorOfOpen(errno));
        return std::nullopt;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return std::nullopt;
    }
    const std::optional<std::string> section = readElfSection(fd.get(), kSectionName, kMaxSection);
    const std::optional<VersionText> version = section ? parseSection(*section) : std::nullopt;
    if (!version) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return std::nullopt;
    }
    return buildBlock(*version);
}

std::vector<std::u16string_view> pathParts(std::u16string_view path)
{
    std::vector<std::u16string_view> parts;
    while (!path.empty()) {
        const size_t separator = path.find(u'\\');
        if (separator != 0)
            parts.push_back(path.substr(0, separator));
        path = separator == std::u16string_view::npos ? std::u16string_view()
                                                      : path.substr(separator + 1);
    }
    return parts;
}

/* The characters [offset, offset + length) of the block, when they lie inside it. */
const char16_t *textAt(const BYTE *block, DWORD blockSize, DWORD offset, DWORD length)
{
    if (offset % 2 != 0 || offset > blockSize || length > (blockSize - offset) / 2)
        return nullptr;
    return reinterpret_cast<const char16_t *>(block + offset);
}

} // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle)
{
    if (lpdwHandle)
        *lpdwHandle = 0;
    if (!lptstrFilename) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::optional<std::vector<BYTE>> block = readBlock(lptstrFilename);
    return block ? static_cast<DWORD>(block->size()) : 0;
}

BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData)
{
    if (!lptstrFilename || !lpData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::optional<std::vector<BYTE>> block = readBlock(lptstrFilename);
    if (!block)
        return FALSE;
    if (dwLen < sizeof(BlockHeader)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const DWORD size = std::min(dwLen, static_cast<DWORD>(block->size()));
    std::memcpy(block->data() + offsetof(BlockHeader, size), &size, sizeof size);
    std::memcpy(lpData, block->data(), size);
    return TRUE;
}

BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID *lplpBuffer, PUINT puLen)
{
    if (!pBlock || !lpSubBlock || !lplpBuffer || !puLen) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lplpBuffer = nullptr;
    *puLen = 0;
    const auto *block = static_cast<const BYTE *>(pBlock);
    BlockHeader header;
    std::memcpy(&header, block, sizeof header);
    if (header.magic != kBlockMagic || header.size < sizeof header) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto *base = const_cast<BYTE *>(block);
    const std::vector<std::u16string_view> parts = pathParts(lpSubBlock);
    if (parts.empty()) {
        *lplpBuffer = base + offsetof(BlockHeader, fixed);
        *puLen = sizeof(VS_FIXEDFILEINFO);
        return TRUE;
    }
    if (parts.size() == 2 && platform::equalsNoCase<char16_t>(parts[0], u"VarFileInfo")
        && platform::equalsNoCase<char16_t>(parts[1], u"Translation")) {
        *lplpBuffer = base + offsetof(BlockHeader, translation);
        *puLen = sizeof header.translation;
        return TRUE;
    }
    char table[9];
    std::snprintf(table, sizeof table, "%04X%04X", kLanguage, kCodePage);
    if (parts.size() == 3 && platform::equalsNoCase<char16_t>(parts[0], u"StringFileInfo")
        && platform::equalsNoCase<char16_t>(parts[1], platform::toUtf16(table))) {
        const size_t available = (header.size - sizeof header) / sizeof(StringEntry);
        const DWORD count = std::min<DWORD>(header.stringCount, static_cast<DWORD>(available));
        for (DWORD i = 0; i < count; ++i) {
            StringEntry entry;
            std::memcpy(&entry, block + sizeof header + i * sizeof entry, sizeof entry);
            const char16_t *key = textAt(block, header.size, entry.keyOffset, entry.keyLength);
            if (!key
                || !platform::equalsNoCase<char16_t>(std::u16string_view(key, entry.keyLength),
                                                     parts[2]))
                continue;
            const char16_t *value
                = textAt(block, header.size, entry.valueOffset, entry.valueLength);
            if (!value || entry.valueLength == 0 || value[entry.valueLength - 1] != u'\0')
                break;
            *lplpBuffer = base + entry.valueOffset;
            *puLen = entry.valueLength;
            return TRUE;
        }
    }
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
}
