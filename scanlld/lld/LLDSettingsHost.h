/*
 * LLDSettingsHost: the driver object as the settings object sees it, backed by CZBRBaseLLD:
 * the process's power time-out limits, the engine's command generation, the driver's settings
 * hook and the loader of the device description compiled into the driver module.
 *
 * Decisions:
 * - The limits are the process's current record; they are recomputed by the driver at open,
 *   never by a settings call.
 * - The command generation is read through the flag the engine class owns, so a flag set
 *   after the host was made is seen.
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/oleaut/bstr.h"

#include "scanlld/settings/SettingsHost.h"

class CZBRBaseLLD;

/*
 * Borrows the driver object and its New-protocol flag; both must outlive the host (the driver
 * object owns it beside its settings object). Used under the driver's device entry, like the
 * driver object itself.
 */
class LLDSettingsHost : public SettingsDriverHost, public SettingsResourceLoader
{
public:
    LLDSettingsHost(CZBRBaseLLD &driver, const BYTE &bNewProtocol);

    PowerTimeoutLimits GetPowerTimeoutLimits() override;
    bool IsNewProtocol() override;
    void SettingsHook(MSXML6StoreBSTR &supported) override;
    bool LoadSupportedSettingsXml(BSTR *pbstrXml) override;

private:
    CZBRBaseLLD &driver_;
    const BYTE &newProtocol_;
};
