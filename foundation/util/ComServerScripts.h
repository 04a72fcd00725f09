/*
 * The registry-script pieces that every COM server of the system repeats, as templates over
 * the texts in which they differ: the AppID script (the AppID with its name, and the server's
 * file name pointing to it) and the two ProgID keys of a class (the versioned one, and the
 * version-independent one with its CurVer). Both servers name their class "%HAL_CLSID%".
 *
 *   constexpr AppIdScriptTexts kTexts {u"%HAL_NAME%", u"%HAL_NAME%.EXE"};
 *   std::span<const ScriptKey> script = AppIdScriptT<kTexts>::kScript;
 *
 * Thread-safe (constant data).
 */
#pragma once

#include "foundation/util/RegistryScript.h"

struct AppIdScriptTexts {
    const char16_t *appIdName; /* the AppID key's default value */
    const char16_t *fileKey; /* the server file's key under AppID */
};

template<const AppIdScriptTexts &Texts> struct AppIdScriptT {
    static constexpr ScriptValue kName[] = {{nullptr, Texts.appIdName}};
    static constexpr ScriptValue kFileAppId[] = {{u"AppID", u"%APPID%"}};
    static constexpr ScriptKey kSubkeys[] = {
        {u"%APPID%", ScriptKeyFlag::None, kName, {}},
        {Texts.fileKey, ScriptKeyFlag::None, kFileAppId, {}},
    };
    static constexpr ScriptKey kScript[] = {
        {u"AppID", ScriptKeyFlag::NoRemove, {}, kSubkeys},
    };
};

struct ProgIdScriptTexts {
    const char16_t *versionedProgId;
    const char16_t *progId;
    const char16_t *className;
};

template<const ProgIdScriptTexts &Texts> struct ProgIdKeysT {
    static constexpr ScriptValue kClassName[] = {{nullptr, Texts.className}};
    static constexpr ScriptValue kClsid[] = {{nullptr, u"%HAL_CLSID%"}};
    static constexpr ScriptValue kCurVer[] = {{nullptr, Texts.versionedProgId}};
    static constexpr ScriptKey kVersionedSubkeys[] = {
        {u"CLSID", ScriptKeyFlag::None, kClsid, {}},
    };
    static constexpr ScriptKey kSubkeys[] = {
        {u"CLSID", ScriptKeyFlag::None, kClsid, {}},
        {u"CurVer", ScriptKeyFlag::None, kCurVer, {}},
    };
    /* The first two keys of the class script. */
    static constexpr ScriptKey kVersioned
        = {Texts.versionedProgId, ScriptKeyFlag::None, kClassName, kVersionedSubkeys};
    static constexpr ScriptKey kIndependent
        = {Texts.progId, ScriptKeyFlag::None, kClassName, kSubkeys};
};
