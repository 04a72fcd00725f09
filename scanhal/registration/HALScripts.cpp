#include "scanhal/registration/HALScripts.h"

namespace {

#define HAL_PROGID u"ZBRHAL%SHORT_NAME%Service.ZBRHAL%SHORT_NAME%_%INSTANCE_NUMBER%"
#define HAL_CLASS_NAME u"ZBRHAL%SHORT_NAME%_%INSTANCE_NUMBER% Class"

/* AppID script */
constexpr ScriptValue kAppIdDefault[] = {{nullptr, u"%HAL_NAME%"}};
constexpr ScriptValue kExeAppId[] = {{u"AppID", u"%APPID%"}};
constexpr ScriptKey kAppIdSubkeys[] = {
    {u"%APPID%", ScriptKeyFlag::None, kAppIdDefault, {}},
    {u"%HAL_NAME%.EXE", ScriptKeyFlag::None, kExeAppId, {}},
};
constexpr ScriptKey kAppIdScript[] = {
    {u"AppID", ScriptKeyFlag::NoRemove, {}, kAppIdSubkeys},
};

/* Class script */
constexpr ScriptValue kClassName[] = {{nullptr, HAL_CLASS_NAME}};
constexpr ScriptValue kClsidDefault[] = {{nullptr, u"%HAL_CLSID%"}};
constexpr ScriptValue kCurVerDefault[] = {{nullptr, HAL_PROGID u".1"}};
constexpr ScriptKey kVersionedProgIdSubkeys[] = {
    {u"CLSID", ScriptKeyFlag::None, kClsidDefault, {}},
};
constexpr ScriptKey kProgIdSubkeys[] = {
    {u"CLSID", ScriptKeyFlag::None, kClsidDefault, {}},
    {u"CurVer", ScriptKeyFlag::None, kCurVerDefault, {}},
};
constexpr ScriptValue kClassValues[] = {
    {nullptr, HAL_CLASS_NAME},
    {u"AppID", u"%APPID%"},
    {u"ProgID", HAL_PROGID u".1"},
    {u"VersionIndependentProgID", HAL_PROGID},
};
constexpr ScriptValue kLocalServerDefault[] = {{nullptr, u"%MODULE%"}};
constexpr ScriptValue kTypeLibDefault[] = {{nullptr, u"%TLB_ID%"}};
constexpr ScriptKey kCategory[] = {
    {u"%ZBR_HAL_CATEGORY_ID%", ScriptKeyFlag::None, {}, {}},
};
constexpr ScriptKey kClassSubkeys[] = {
    {u"LocalServer32", ScriptKeyFlag::None, kLocalServerDefault, {}},
    {u"TypeLib", ScriptKeyFlag::None, kTypeLibDefault, {}},
    {u"Implemented Categories", ScriptKeyFlag::None, {}, kCategory},
};
constexpr ScriptKey kClassKey[] = {
    {u"%HAL_CLSID%", ScriptKeyFlag::ForceRemove, kClassValues, kClassSubkeys},
};
constexpr ScriptKey kClassScript[] = {
    {HAL_PROGID u".1", ScriptKeyFlag::None, kClassName, kVersionedProgIdSubkeys},
    {HAL_PROGID, ScriptKeyFlag::None, kClassName, kProgIdSubkeys},
    {u"CLSID", ScriptKeyFlag::NoRemove, {}, kClassKey},
};

#undef HAL_PROGID
#undef HAL_CLASS_NAME

} // namespace

std::span<const ScriptKey> HALAppIdScript()
{
    return kAppIdScript;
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
