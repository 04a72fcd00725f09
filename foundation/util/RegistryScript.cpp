#include "foundation/util/RegistryScript.h"

#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"

namespace {

LSTATUS ExpandOrFail(const char16_t *text, const ScriptVariables &variables,
                     std::u16string &expanded)
{
    return ExpandScriptText(text, variables, expanded) ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

LSTATUS RegisterKey(HKEY parent, const ScriptKey &key, const ScriptVariables &variables)
{
    std::u16string name;
    if (LSTATUS rc = ExpandOrFail(key.name, variables, name))
        return rc;
    if (key.flag == ScriptKeyFlag::ForceRemove) {
        const LSTATUS rc = RegDeleteTreeW(parent, name.c_str());
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
            return rc;
    }
    HKEY opened = nullptr;
    if (LSTATUS rc = RegCreateKeyExW(parent, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_ALL_ACCESS, nullptr, &opened, nullptr))
        return rc;
    platform::UniqueHkey owned(opened);
    for (const ScriptValue &value : key.values) {
        std::u16string text;
        if (LSTATUS rc = ExpandOrFail(value.text, variables, text))
            return rc;
        const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
        if (LSTATUS rc = RegSetValueExW(owned.get(), value.name, 0, REG_SZ,
                                        reinterpret_cast<const BYTE *>(text.c_str()), bytes))
            return rc;
    }
    for (const ScriptKey &subkey : key.subkeys)
        if (LSTATUS rc = RegisterKey(owned.get(), subkey, variables))
            return rc;
    return ERROR_SUCCESS;
}

LSTATUS RemoveKey(HKEY parent, const ScriptKey &key, const ScriptVariables &variables)
{
    std::u16string name;
    if (LSTATUS rc = ExpandOrFail(key.name, variables, name))
        return rc;
    if (key.flag != ScriptKeyFlag::NoRemove) {
        const LSTATUS rc = RegDeleteTreeW(parent, name.c_str());
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
    }
    HKEY opened = nullptr;
    const LSTATUS rc = RegOpenKeyExW(parent, name.c_str(), 0, KEY_ALL_ACCESS, &opened);
    if (rc == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS)
        return rc;
    platform::UniqueHkey owned(opened);
    for (const ScriptKey &subkey : key.subkeys)
        if (LSTATUS subRc = RemoveKey(owned.get(), subkey, variables))
            return subRc;
    return ERROR_SUCCESS;
}

} // namespace

bool ExpandScriptText(const std::u16string &text, const ScriptVariables &variables,
                      std::u16string &expanded)
{
    expanded.clear();
    for (size_t pos = 0; pos < text.size();) {
        const size_t open = text.find(u'%', pos);
        if (open == std::u16string::npos) {
            expanded.append(text, pos);
            break;
        }
        expanded.append(text, pos, open - pos);
        const size_t close = text.find(u'%', open + 1);
        if (close == std::u16string::npos)
            return false;
        if (close == open + 1) {
            expanded += u'%';
        } else {
            const auto found = variables.find(text.substr(open + 1, close - open - 1));
            if (found == variables.end())
                return false;
            expanded += found->second;
        }
        pos = close + 1;
    }
    return true;
}

LSTATUS RunRegistryScript(HKEY root, std::span<const ScriptKey> script,
                          const ScriptVariables &variables, bool registering)
{
    for (const ScriptKey &key : script) {
        const LSTATUS rc
            = registering ? RegisterKey(root, key, variables) : RemoveKey(root, key, variables);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    return ERROR_SUCCESS;
}
