/*
 * The in-process HAL's registry scripts as tables of keys and values.
 */
#include "scanhalip/server/InProcScripts.h"

#include "platform/oleaut/guid.h"

#include "interfaces/hal/ZBRHALClassIds.h"

#include "foundation/util/ComServerScripts.h"

#include "scanhalip/inproc/BracedGuidText.h"
#include "scanhalip/inproc/LoadedModulePath.h"
#include "scanhalip/server/ZBRHALPQMTInProcIds.h"

namespace {

// Once %SHORT_NAME% takes its value PQMT, the ProgID reads ZBRHALPQMTInProc.ZBRHALPQMTInProc, and
// the versioned one adds ".1".
#define INPROC_PROGID u"ZBRHAL%SHORT_NAME%InProc.ZBRHAL%SHORT_NAME%InProc"
#define INPROC_CLASS_NAME u"ZBRHAL%SHORT_NAME%InProc Class"

constexpr AppIdScriptTexts kAppIdTexts {u"%PD_INPROC_NAME%", u"%PD_INPROC_NAME%.DLL"};
constexpr ProgIdScriptTexts kProgIdTexts {INPROC_PROGID u".1", INPROC_PROGID, INPROC_CLASS_NAME};
using ProgIdKeys = ProgIdKeysT<kProgIdTexts>;

/* Class script */
constexpr ScriptValue kClassValues[] = {
    {nullptr, INPROC_CLASS_NAME},
    {u"ProgID", INPROC_PROGID u".1"},
    {u"VersionIndependentProgID", INPROC_PROGID},
};
// InprocServer32's default value is the module's path, with ThreadingModel Both.
constexpr ScriptValue kInprocServerValues[] = {
    {nullptr, u"%MODULE%"},
    {u"ThreadingModel", u"Both"},
};
constexpr ScriptValue kTypeLibDefault[] = {{nullptr, u"%TLB_ID%"}};
// The category key is written by name alone: it has no values and no subkeys.
constexpr ScriptKey kCategory[] = {
    {u"%ZBR_MODULE_CATEGORY_ID%", ScriptKeyFlag::None, {}, {}},
};
constexpr ScriptKey kClassSubkeys[] = {
    {u"Programmable", ScriptKeyFlag::ForceRemove, {}, {}},
    {u"InprocServer32", ScriptKeyFlag::None, kInprocServerValues, {}},
    {u"TypeLib", ScriptKeyFlag::None, kTypeLibDefault, {}},
    {u"Implemented Categories", ScriptKeyFlag::None, {}, kCategory},
};
// The class key is named by the braced CLSID text from the HAL_CLSID variable and carries the
// class name and both ProgIDs.
constexpr ScriptKey kClassKey[] = {
    {u"%HAL_CLSID%", ScriptKeyFlag::ForceRemove, kClassValues, kClassSubkeys},
};
// The two ProgID keys sit at the root beside CLSID; CLSID itself is marked NoRemove, since other
// classes share it.
constexpr ScriptKey kClassScript[] = {
    ProgIdKeys::kVersioned,
    ProgIdKeys::kIndependent,
    {u"CLSID", ScriptKeyFlag::NoRemove, {}, kClassKey},
};

/* The class's component category: registered and removed on its own, the class key kept. */
constexpr ScriptKey kImplementedCategories[] = {
    {u"Implemented Categories", ScriptKeyFlag::NoRemove, {}, kCategory},
};
constexpr ScriptKey kCategoryClassKey[] = {
    {u"%HAL_CLSID%", ScriptKeyFlag::NoRemove, {}, kImplementedCategories},
};
// This reaches the same Implemented Categories key as the class script, so the category can be run
// apart from it, as removal does first.
constexpr ScriptKey kCategoryScript[] = {
    {u"CLSID", ScriptKeyFlag::NoRemove, {}, kCategoryClassKey},
};

/* The type library: version 1.0, language neutral, for the library's own file. */
constexpr ScriptValue kTypeLibName[] = {{nullptr, u"ZBRHALPQMTInProc 1.0 Type Library"}};
constexpr ScriptValue kModuleDefault[] = {{nullptr, u"%MODULE%"}};
constexpr ScriptValue kFlagsDefault[] = {{nullptr, u"0"}};
constexpr ScriptValue kHelpDirDefault[] = {{nullptr, u"%HELPDIR%"}};
constexpr ScriptKey kTypeLibPlatform[] = {
    {u"win32", ScriptKeyFlag::None, kModuleDefault, {}},
};
constexpr ScriptKey kTypeLibVersionSubkeys[] = {
    {u"0", ScriptKeyFlag::None, {}, kTypeLibPlatform},
    {u"FLAGS", ScriptKeyFlag::None, kFlagsDefault, {}},
    {u"HELPDIR", ScriptKeyFlag::None, kHelpDirDefault, {}},
};
// The version key names the library and holds its locale "0", FLAGS and HELPDIR subkeys.
constexpr ScriptKey kTypeLibVersion[] = {
    {u"1.0", ScriptKeyFlag::None, kTypeLibName, kTypeLibVersionSubkeys},
};
constexpr ScriptKey kTypeLibKey[] = {
    {u"%TLB_ID%", ScriptKeyFlag::None, {}, kTypeLibVersion},
};
constexpr ScriptKey kTypeLibScript[] = {
    {u"TypeLib", ScriptKeyFlag::NoRemove, {}, kTypeLibKey},
};

#undef INPROC_PROGID
#undef INPROC_CLASS_NAME

} // namespace

std::span<const ScriptKey> InProcAppIdScript()
{
    return AppIdScriptT<kAppIdTexts>::kScript;
}

std::span<const ScriptKey> InProcClassScript()
{
    return kClassScript;
}

std::span<const ScriptKey> InProcCategoryScript()
{
    return kCategoryScript;
}

std::span<const ScriptKey> InProcTypeLibScript()
{
    return kTypeLibScript;
}

ScriptVariables InProcScriptVariables(const std::u16string &strModulePath)
{
    // HELPDIR is the module's folder with its last character trimmed; a folder text of one
    // character or none is kept as it is.
    std::u16string strHelpDir = FolderOfPath(strModulePath);
    if (strHelpDir.size() > 1)
        strHelpDir.pop_back();
    // Each name fills the %NAME% placeholder in the tables. On removal the module path may be
    // empty, and MODULE and HELPDIR are then empty too.
    return {
        {u"APPID", BracedGuidText(APPID_ZBRHALPQMTInProc)},
        {u"PD_INPROC_NAME", u"scanhalip"},
        {u"SHORT_NAME", u"PQMT"},
        {u"HAL_CLSID", BracedGuidText(CLSID_ZBRHALPQMTInProc)},
        {u"TLB_ID", BracedGuidText(LIBID_ZBRHALPQMTInProcLib)},
        {u"ZBR_MODULE_CATEGORY_ID", BracedGuidText(CATID_ZBRModule)},
        {u"MODULE", strModulePath},
        {u"HELPDIR", strHelpDir},
    };
}
