/*
 * What the settings ask of the world outside them: the device description text, the
 * installation's DisableButtons mask, and the driver's facts (power time-out limits, the
 * engine's command generation, the settings hook). The driver object implements the loader and
 * the facts; RegistryDisableButtonsReader is the installation's own reader over the registry.
 *
 * Decisions:
 * - The loader answers the description's text after its byte-order mark, as a new BSTR the
 *   caller frees; a description without the mark counts as missing (false).
 * - The reader answers the raw DWORD (0 for a missing key or value); the settings apply the
 *   mask.
 * - Every call comes from the settings object while the driver holds its device lock: the
 *   interfaces carry no thread rule of their own.
 */
#pragma once

#include <string>

#include "platform/base/wintypes.h"

class MSXML6StoreBSTR;

/* The resource id of the device description (type "XML"), compiled into the driver module. */
constexpr UINT IDR_XML_SUPPORTED_SETTINGS = 110;

/* The process-wide power time-out limits, in minutes. */
struct PowerTimeoutLimits {
    WORD sleepMinimum = 0;
    WORD sleepMaximum = 240;
    WORD sleepDefault = 15;
    WORD offMinimum = 0;
    WORD offMaximum = 4320;
    WORD offDefault = 0;
};

/* Loads the device description (resource 110). */
class SettingsResourceLoader
{
public:
    virtual ~SettingsResourceLoader() = default;
    /* True with *pbstrXml a new BSTR of the text after the byte-order mark. */
    virtual bool LoadSupportedSettingsXml(BSTR *pbstrXml) = 0;
};

/* Reads the installation's DisableButtons value of a model. */
class DisableButtonsReader
{
public:
    virtual ~DisableButtonsReader() = default;
    virtual DWORD ReadDisableButtons(const std::u16string &modelCode) = 0;
};

/* The driver object as the settings see it. */
class SettingsDriverHost
{
public:
    virtual ~SettingsDriverHost() = default;
    virtual PowerTimeoutLimits GetPowerTimeoutLimits() = 0;
    /* True when the engine speaks the New (12-byte) command generation. */
    virtual bool IsNewProtocol() = 0;
    /* Sees the supported document after the device data went into it. */
    virtual void SettingsHook(MSXML6StoreBSTR &supported) = 0;
};

/*
 * DisableButtons from HKLM "Software\Pelmora\<model code>" in the 32-bit view. Stateless.
 */
class RegistryDisableButtonsReader : public DisableButtonsReader
{
public:
    DWORD ReadDisableButtons(const std::u16string &modelCode) override;
};
