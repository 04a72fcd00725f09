/*
 * The settings object's view of the driver object.
 */
#include "scanlld/lld/LLDSettingsHost.h"

#include "scanlld/lld/CZBRBaseLLD.h"

// Only references are kept, so the driver object and the flag are read live and must outlive the
// host.
LLDSettingsHost::LLDSettingsHost(CZBRBaseLLD &driver, const BYTE &bNewProtocol)
    : driver_(driver), newProtocol_(bNewProtocol)
{
}

PowerTimeoutLimits LLDSettingsHost::GetPowerTimeoutLimits()
{
    return GetProcessPowerTimeoutLimits();
}

bool LLDSettingsHost::IsNewProtocol()
{
    // The flag is read at each call through the reference.
    return newProtocol_ != 0;
}

void LLDSettingsHost::SettingsHook(MSXML6StoreBSTR &supported)
{
    driver_.SettingsHook(supported);
}

bool LLDSettingsHost::LoadSupportedSettingsXml(BSTR *pbstrXml)
{
    // This is the same compiled-in description that the driver parses in GetPowerTimeoutLimits.
    return CZBRBaseLLD::GetXMLfromResources(CZBRBaseLLD::GetDriverModule(), pbstrXml,
                                            IDR_XML_SUPPORTED_SETTINGS);
}
