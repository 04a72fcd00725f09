/*
 * The settings' outside world for tests: a description text given by the test (loaded as the
 * resource loader would hand it over), a fixed DisableButtons value, and fixed driver facts
 * with a hook that counts its calls. Owned by the test; one thread.
 */
#pragma once

#include <string>

#include "platform/oleaut/bstr.h"

#include "scanlld/settings/SettingsHost.h"

class FakeSettingsHost : public SettingsResourceLoader,
                         public DisableButtonsReader,
                         public SettingsDriverHost
{
public:
    bool LoadSupportedSettingsXml(BSTR *pbstrXml) override
    {
        if (!haveDescription)
            return false;
        *pbstrXml = SysAllocStringLen(description.data(), UINT(description.size()));
        return *pbstrXml != nullptr;
    }

    DWORD ReadDisableButtons(const std::u16string &modelCode) override
    {
        lastModelCode = modelCode;
        return disableButtons;
    }

    PowerTimeoutLimits GetPowerTimeoutLimits() override { return limits; }
    bool IsNewProtocol() override { return newProtocol; }
    void SettingsHook(MSXML6StoreBSTR &) override { ++hookCalls; }

    void setDescription(std::u16string text)
    {
        description = std::move(text);
        haveDescription = true;
    }

    std::u16string description;
    bool haveDescription = false;
    DWORD disableButtons = 0;
    std::u16string lastModelCode;
    PowerTimeoutLimits limits;
    bool newProtocol = true;
    int hookCalls = 0;
};
