/*
 * Builds the HAL's two registry scripts as constant tables of keys and values. Their texts hold
 * %NAME% placeholders, and HALScriptVariables supplies the table that fills them for one instance,
 * so the same tables serve every instance number. HALAppIdScript returns AppIdScriptT instantiated
 * with kAppIdTexts. HALClassScript returns the versioned and version-independent ProgID keys,
 * followed by the class key nested under CLSID.
 */
#include "scanhal/registration/HALScripts.h"

#include "foundation/util/ComServerScripts.h"

namespace {

// The version-independent ProgID; appending ".1" gives the versioned one, and both expand per
// instance through SHORT_NAME and INSTANCE_NUMBER.
#define HAL_PROGID u"ZBRHAL%SHORT_NAME%Service.ZBRHAL%SHORT_NAME%_%INSTANCE_NUMBER%"
#define HAL_CLASS_NAME u"ZBRHAL%SHORT_NAME%_%INSTANCE_NUMBER% Class"

constexpr AppIdScriptTexts kAppIdTexts {u"%HAL_NAME%", u"%HAL_NAME%.EXE"};
constexpr ProgIdScriptTexts kProgIdTexts {HAL_PROGID u".1", HAL_PROGID, HAL_CLASS_NAME};
using ProgIdKeys = ProgIdKeysT<kProgIdTexts>;

/* Class script */
constexpr ScriptValue kClassValues[] = {
    {nullptr, HAL_CLASS_NAME},
    {u"AppID", u"%APPID%"},
    {u"ProgID", HAL_PROGID u".1"},
    {u"VersionIndependentProgID", HAL_PROGID},
};
// The LocalServer32 default is the whole MODULE variable, which already carries its own quotes.
constexpr ScriptValue kLocalServerDefault[] = {{nullptr, u"%MODULE%"}};
constexpr ScriptValue kTypeLibDefault[] = {{nullptr, u"%TLB_ID%"}};
// The category is a key with no values whose name is the category GUID text.
constexpr ScriptKey kCategory[] = {
    {u"%ZBR_HAL_CATEGORY_ID%", ScriptKeyFlag::None, {}, {}},
};
constexpr ScriptKey kClassSubkeys[] = {
    {u"LocalServer32", ScriptKeyFlag::None, kLocalServerDefault, {}},
    {u"TypeLib", ScriptKeyFlag::None, kTypeLibDefault, {}},
    {u"Implemented Categories", ScriptKeyFlag::None, {}, kCategory},
};
// ForceRemove on the class key and NoRemove on the CLSID container mark which key unregistration
// may take and which shared container it must keep.
constexpr ScriptKey kClassKey[] = {
    {u"%HAL_CLSID%", ScriptKeyFlag::ForceRemove, kClassValues, kClassSubkeys},
};
constexpr ScriptKey kClassScript[] = {
    ProgIdKeys::kVersioned,
    ProgIdKeys::kIndependent,
    {u"CLSID", ScriptKeyFlag::NoRemove, {}, kClassKey},
};

#undef HAL_PROGID
#undef HAL_CLASS_NAME

} // namespace

std::span<const ScriptKey> HALAppIdScript()
{
    return AppIdScriptT<kAppIdTexts>::kScript;
}

std::span<const ScriptKey> HALClassScript()
{
    return kClassScript;
}

ScriptVariables HALScriptVariables(const HALInstance &instance)
{
    /* Quoted: LocalServer32 is a command line, and the model's folder has blanks. */
    return {
        {u"APPID", instance.appIdText},
        {u"HAL_NAME", instance.halName},
        {u"SHORT_NAME", instance.shortName},
        {u"INSTANCE_NUMBER", instance.instanceText},
        {u"HAL_CLSID", instance.clsidText},
        {u"TLB_ID", instance.tlbIdText},
        {u"MODULE", instance.modulePath.empty() ? u"" : u"\"" + instance.modulePath + u"\""},
        {u"ZBR_HAL_CATEGORY_ID", instance.categoryIdText},
    };
}
