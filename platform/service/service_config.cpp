/*
 * Service keys in the registry.
 */
#include "platform/service/service_config.h"

#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"

namespace platform::service {

namespace {

// Relative to HKEY_LOCAL_MACHINE; the trailing backslash lets the service name be appended
// directly.
constexpr std::u16string_view kServicesKey = u"SYSTEM\\CurrentControlSet\\Services\\";
// Counted in UTF-16 code units.
constexpr size_t kMaxNameLength = 256;

std::u16string keyPath(std::u16string_view name)
{
    return std::u16string(kServicesKey) + std::u16string(name);
}

UniqueHkey openKey(std::u16string_view name, REGSAM access, LSTATUS &status)
{
    HKEY opened = nullptr;
    status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath(name).c_str(), 0, access, &opened);
    // On failure the handle is empty and status holds the registry's error.
    return UniqueHkey(status == ERROR_SUCCESS ? opened : nullptr);
}

void readDword(HKEY key, const char16_t *value, DWORD &out)
{
    DWORD data = 0;
    DWORD size = sizeof(data);
    // out keeps its value when the value is missing or is not a DWORD, so ServiceConfig's defaults
    // survive.
    if (RegGetValueW(key, nullptr, value, RRF_RT_REG_DWORD, nullptr, &data, &size) == ERROR_SUCCESS)
        out = data;
}

/* A string or multi-string value as stored: its code units without the final NUL. */
std::u16string readText(HKEY key, const char16_t *value, DWORD types)
{
    DWORD size = 0;
    // The first call only asks for the size in bytes; a value shorter than one code unit reads as
    // empty.
    if (RegGetValueW(key, nullptr, value, types | RRF_NOEXPAND, nullptr, nullptr, &size)
            != ERROR_SUCCESS
        || size < sizeof(char16_t))
        return {};
    std::u16string text(size / sizeof(char16_t), u'\0');
    // RRF_NOEXPAND keeps %variables% as stored; StartServiceW expands ImagePath itself.
    if (RegGetValueW(key, nullptr, value, types | RRF_NOEXPAND, nullptr, text.data(), &size)
        != ERROR_SUCCESS)
        return {};
    // Trims to the byte count the second read reports, in case it is below the first.
    text.resize(size / sizeof(char16_t));
    // Every trailing NUL goes, so a multi-string "a\0b\0\0" becomes "a\0b".
    while (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return text;
}

std::vector<std::u16string> splitMulti(const std::u16string &text)
{
    std::vector<std::u16string> parts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u'\0', start);
        if (end == std::u16string::npos)
            end = text.size();
        // Empty parts are skipped: "a\0\0b" gives {"a", "b"}, and an empty text gives none.
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

LSTATUS writeDword(HKEY key, const char16_t *value, DWORD data)
{
    return RegSetValueExW(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&data),
                          sizeof(data));
}

/* text holds every NUL the value needs but the final one. */
LSTATUS writeText(HKEY key, const char16_t *value, DWORD type, const std::u16string &text)
{
    // The size counts the terminator c_str supplies, so "a\0b\0" is written as "a\0b\0\0", ending
    // the multi-string.
    return RegSetValueExW(key, value, 0, type, reinterpret_cast<const BYTE *>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

LSTATUS writeValues(HKEY key, const ServiceConfig &config)
{
    // Stops at the first failed write and answers its status.
    LSTATUS status = writeDword(key, u"Type", config.type);
    if (status == ERROR_SUCCESS)
        status = writeDword(key, u"Start", config.startType);
    if (status == ERROR_SUCCESS)
        status = writeDword(key, u"ErrorControl", config.errorControl);
    if (status == ERROR_SUCCESS)
        status = writeText(key, u"ImagePath", REG_EXPAND_SZ, config.imagePath);
    if (status == ERROR_SUCCESS)
        status = writeText(key, u"DisplayName", REG_SZ, config.displayName);
    if (status == ERROR_SUCCESS)
        status = writeText(key, u"ObjectName", REG_SZ, config.startName);
    // Group and DependOnService are written only when non-empty; the other text values are written
    // even when empty.
    if (status == ERROR_SUCCESS && !config.group.empty())
        status = writeText(key, u"Group", REG_SZ, config.group);
    if (status == ERROR_SUCCESS && !config.dependencies.empty()) {
        std::u16string multi;
        for (const std::u16string &dependency : config.dependencies)
            multi += dependency + u'\0';
        status = writeText(key, u"DependOnService", REG_MULTI_SZ, multi);
    }
    return status;
}

} // namespace

bool validServiceName(std::u16string_view name)
{
    if (name.empty() || name.size() > kMaxNameLength)
        return false;
    for (char16_t c : name)
        if (c < 0x20 || c == u'/' || c == u'\\')
            return false;
    return true;
}

DWORD readServiceConfig(std::u16string_view name, ServiceConfig &config)
{
    LSTATUS status;
    const UniqueHkey key = openKey(name, KEY_READ, status);
    if (!key)
        return status == ERROR_FILE_NOT_FOUND ? ERROR_SERVICE_DOES_NOT_EXIST
                                              : static_cast<DWORD>(status);
    // Reset first, so values missing from the key read as defaults, not as what config held
    // before.
    config = ServiceConfig {};
    readDword(key.get(), u"Type", config.type);
    readDword(key.get(), u"Start", config.startType);
    readDword(key.get(), u"ErrorControl", config.errorControl);
    DWORD deleteFlag = 0;
    readDword(key.get(), u"DeleteFlag", deleteFlag);
    // Any nonzero DeleteFlag counts as marked.
    config.deleteFlag = deleteFlag != 0;
    config.imagePath = readText(key.get(), u"ImagePath", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ);
    config.group = readText(key.get(), u"Group", RRF_RT_REG_SZ);
    config.dependencies = splitMulti(readText(key.get(), u"DependOnService", RRF_RT_REG_MULTI_SZ));
    config.startName = readText(key.get(), u"ObjectName", RRF_RT_REG_SZ);
    config.displayName = readText(key.get(), u"DisplayName", RRF_RT_REG_SZ);
    return ERROR_SUCCESS;
}

DWORD createServiceKey(std::u16string_view name, const ServiceConfig &config)
{
    HKEY created = nullptr;
    DWORD disposition = 0;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath(name).c_str(), 0, nullptr, 0,
                                     KEY_ALL_ACCESS, nullptr, &created, &disposition);
    if (status != ERROR_SUCCESS)
        return static_cast<DWORD>(status);
    UniqueHkey key(created);
    // An existing key is left untouched; its DeleteFlag decides which error the caller gets.
    if (disposition != REG_CREATED_NEW_KEY) {
        DWORD deleteFlag = 0;
        readDword(key.get(), u"DeleteFlag", deleteFlag);
        return deleteFlag ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS;
    }
    status = writeValues(key.get(), config);
    // A key whose values could not all be written is closed and removed again, so a half-written
    // service is not left behind.
    if (status != ERROR_SUCCESS) {
        key.reset();
        deleteServiceKey(name);
    }
    return static_cast<DWORD>(status);
}

DWORD markServiceForDelete(std::u16string_view name)
{
    LSTATUS status;
    const UniqueHkey key = openKey(name, KEY_ALL_ACCESS, status);
    if (!key)
        return status == ERROR_FILE_NOT_FOUND ? ERROR_SERVICE_DOES_NOT_EXIST
                                              : static_cast<DWORD>(status);
    // Only sets the flag; the key stays until deleteServiceKey removes it.
    return static_cast<DWORD>(writeDword(key.get(), u"DeleteFlag", 1));
}

DWORD deleteServiceKey(std::u16string_view name)
{
    // RegDeleteTreeW removes the key with all subkeys and values; its status is passed through.
    return static_cast<DWORD>(RegDeleteTreeW(HKEY_LOCAL_MACHINE, keyPath(name).c_str()));
}

} // namespace platform::service
