/*
 * Registry scripts as data: a tree of keys with string values, where "%NAME%" in a key name
 * or a value stands for a variable and "%%" for a percent sign.
 *
 * Registration creates every key and writes its values; a ForceRemove key is deleted with
 * its subtree first, so it holds exactly what the script says. Removal deletes every key
 * with its subtree, except NoRemove keys, which stay and have their listed subkeys removed.
 *
 * Decisions: a variable the map does not hold fails the run with ERROR_INVALID_DATA, and the
 * keys after it are left as they were; a key that is already gone counts as removed.
 *
 * Thread rule: reentrant; the registry's own rules hold.
 */
#pragma once

#include <map>
#include <span>
#include <string>

#include "platform/base/winerror.h"
#include "platform/registry/winreg.h"

enum class ScriptKeyFlag { None, NoRemove, ForceRemove };

struct ScriptValue {
    const char16_t *name; /* nullptr: the key's default value */
    const char16_t *text;
};

struct ScriptKey {
    const char16_t *name;
    ScriptKeyFlag flag;
    std::span<const ScriptValue> values;
    std::span<const ScriptKey> subkeys;
};

using ScriptVariables = std::map<std::u16string, std::u16string>;

/* The text with its variables replaced; false for an unknown variable or an unclosed '%'. */
bool ExpandScriptText(const std::u16string &text, const ScriptVariables &variables,
                      std::u16string &expanded);

/* Runs the script under root for registration or removal; ERROR_SUCCESS or the first
 * registry error. */
LSTATUS RunRegistryScript(HKEY root, std::span<const ScriptKey> script,
                          const ScriptVariables &variables, bool registering);
