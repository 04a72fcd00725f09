/*
 * Key names and listings for the reg commands. Listings size their buffers from
 * RegQueryInfoKeyW and grow them when another process lengthened a name or value meanwhile.
 */
#include "platform/registry/tool/reg_access.h"

#include <algorithm>

#include "platform/base/winerror.h"
#include "platform/text/ascii_case.h"

namespace regtool {

namespace {

// One predefined root: the short and long spellings accepted on the command line, and the handle
// they stand for.
struct Root {
    const char16_t *shortName;
    const char16_t *longName;
    HKEY key;
};

// parseKeyName tries these in order, and the KeyName it builds keeps the long spelling.
const Root kRoots[] = {
    {u"HKLM", u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {u"HKCU", u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {u"HKCR", u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {u"HKU", u"HKEY_USERS", HKEY_USERS},
};

} // namespace

KeyName KeyName::child(const std::u16string &name) const
{
    // A key at the root itself has an empty path, so its child's path is just the name, with no
    // leading '\'.
    return KeyName {root, rootName, path.empty() ? name : path + u'\\' + name};
}

std::optional<KeyName> parseKeyName(std::u16string_view text)
{
    // With no '\', the whole text is the root and the path is empty. "hkcu\Software\\" gives
    // HKEY_CURRENT_USER with path "Software" once the trailing separators are removed.
    const size_t slash = text.find(u'\\');
    const std::u16string_view rootText = text.substr(0, slash);
    std::u16string_view path
        = slash == std::u16string_view::npos ? std::u16string_view() : text.substr(slash + 1);
    while (!path.empty() && path.back() == u'\\')
        path.remove_suffix(1);
    // Root names compare case-insensitively; any other root text gives nullopt.
    for (const Root &root : kRoots)
        if (platform::equalsNoCase(rootText, std::u16string_view(root.shortName))
            || platform::equalsNoCase(rootText, std::u16string_view(root.longName)))
            return KeyName {root.key, root.longName, std::u16string(path)};
    return std::nullopt;
}

LSTATUS listSubkeys(HKEY key, std::vector<std::u16string> &names)
{
    DWORD longest = 0;
    LSTATUS status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &longest, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
    // The longest name is reported without its NUL, hence the extra unit. If RegQueryInfoKeyW
    // failed, the loop never runs and its status is returned.
    std::u16string buffer(longest + 1, u'\0');
    for (DWORD index = 0; status == ERROR_SUCCESS;) {
        DWORD chars = static_cast<DWORD>(buffer.size());
        status
            = RegEnumKeyExW(key, index, buffer.data(), &chars, nullptr, nullptr, nullptr, nullptr);
        // A name lengthened since the size query: the buffer doubles and the same index is tried
        // again.
        if (status == ERROR_MORE_DATA) {
            buffer.resize(buffer.size() * 2);
            status = ERROR_SUCCESS;
        } else if (status == ERROR_SUCCESS) {
            // Names are appended, so entries already in the caller's vector stay. If a later call
            // fails, the names read so far remain.
            names.emplace_back(buffer.data(), chars);
            ++index;
        }
    }
    // Running out of entries is the normal end.
    return status == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : status;
}

LSTATUS listValues(HKEY key, std::vector<Value> &values)
{
    DWORD longestName = 0;
    DWORD largestData = 0;
    LSTATUS status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, &longestName, &largestData, nullptr, nullptr);
    std::u16string name(longestName + 1, u'\0');
    /* Never an empty buffer: a null one would ask for the size only. */
    std::vector<BYTE> data(std::max<DWORD>(largestData, 1));
    for (DWORD index = 0; status == ERROR_SUCCESS;) {
        DWORD chars = static_cast<DWORD>(name.size());
        DWORD bytes = static_cast<DWORD>(data.size());
        DWORD type = REG_NONE;
        status
            = RegEnumValueW(key, index, name.data(), &chars, nullptr, &type, data.data(), &bytes);
        if (status == ERROR_MORE_DATA) {
            name.resize(name.size() * 2);
            // Both buffers grow even when only one was short. Data grows to at least the size the
            // call reported, which RegEnumValueW sets on ERROR_MORE_DATA.
            data.resize(std::max<size_t>(bytes, data.size() * 2));
            status = ERROR_SUCCESS;
        } else if (status == ERROR_SUCCESS) {
            values.push_back({std::u16string(name.data(), chars), type,
                              std::vector<BYTE>(data.begin(), data.begin() + bytes)});
            ++index;
        }
    }
    return status == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : status;
}

std::vector<BYTE> wideBytes(std::u16string_view text)
{
    std::vector<BYTE> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    return bytes;
}

std::u16string wideText(const BYTE *data, size_t size)
{
    // size / 2 drops an odd last byte: {0x41, 0, 0x42} gives u"A".
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    return text;
}

std::string errorText(LSTATUS status)
{
    // Statuses without a message of their own are shown by number.
    switch (status) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_KEY_DELETED:
        return "The system was unable to find the specified registry key or value.";
    case ERROR_ACCESS_DENIED:
        return "Access is denied.";
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
        return "Invalid key name.";
    default:
        return "Registry error " + std::to_string(status) + ".";
    }
}

} // namespace regtool
