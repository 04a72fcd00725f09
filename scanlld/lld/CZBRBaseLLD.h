/*
 * CZBRBaseLLD: the base of every driver object. It holds what does not depend on the engine:
 * the device's identity from its registry key, the versions reported to clients, the named
 * objects shared with other processes (the exclusive-use semaphore and the wake-up event),
 * the process-wide power time-out limits, the loader of compiled-in XML documents, the stored
 * background image, the firmware version, the result document and the fallback of the
 * control dispatch.
 *
 * Decisions:
 * - The named objects are created without a DACL as the driver always did; the platform
 *   makes every named object its owner's alone, so no other user can hold or set them.
 * - A device path without "pid_" followed by two '#' gives no instance id: the semaphore
 *   can't be named and OpenNamedSemaphore fails as a refused creation does (0x8009).
 * - The process-wide power time-out limits are one record (the settings' PowerTimeoutLimits)
 *   behind a lock: GetPowerTimeoutLimits computes a full new record and stores it at once, so
 *   a reader on another thread never sees half an update.
 * - Numbers read for the limits are clamped into 0..65535 (the record holds 16-bit minutes),
 *   so a large registry value can't wrap to a small one.
 * - GetBackgroundData takes a null size argument as a capacity of 0 (the code carries no
 *   buffer flag, so the caller may pass none) and writes nothing through it; GetFirmwareVersion
 *   and GetBackgroundData answer 0x8005 for a null string out.
 * - The driver module (for its resources and its file version) is the module holding this
 *   code: the driver library, or the program it is linked into.
 * - The settings hook the settings object calls once the device data is in the supported
 *   document is a virtual operation here that does nothing; engine classes may override it.
 */
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/base/wintypes.h"
#include "platform/kernel/handleapi.h"
#include "platform/oleaut/bstr.h"

#include "foundation/logging/LogBlock.h"

#include "scanlld/settings/SettingsHost.h"

class MSXML6StoreBSTR;

/* Resource id of the compiled-in metadata template (type "XML"). */
constexpr UINT IDR_XML_RESULT_TEMPLATE = 120;

/* Flags answered by GetPowerTimeoutLimits. */
constexpr DWORD POWER_LIMITS_OFF_RANGE = 0x1;
constexpr DWORD POWER_LIMITS_SLEEP_RANGE = 0x2;

/* A copy of the process's current power time-out limits (thread-safe). */
PowerTimeoutLimits GetProcessPowerTimeoutLimits();

/*
 * The driver object base. Created for one device path by the open code, which owns it and
 * destroys it at close; it owns its named-object handles and the background image. One call
 * at a time per object (the export's device entry serialises them); the power time-out
 * limits it writes are process-wide.
 */
class CZBRBaseLLD
{
    DECLARE_LOG_BLOCK(u"ZBR Base LLD");

public:
    explicit CZBRBaseLLD(const std::u16string &strSymbolicName);
    CZBRBaseLLD(const CZBRBaseLLD &) = delete;
    CZBRBaseLLD &operator=(const CZBRBaseLLD &) = delete;
    virtual ~CZBRBaseLLD();

    /* The fallback of the control dispatch: firmware version and background data; every other
     * code answers 0x800A. */
    virtual DWORD DoControlCode(DWORD dwControlCode, BSTR strIn, BSTR *pstrOut, PVOID pIn,
                                SIZE_T stSizeIn, PVOID pOut, SIZE_T *pstActualSizeOut);
    /* The scan read of an engine class; the base answers 0x800A. */
    virtual DWORD Read(BYTE *pbyBufferOut, SIZE_T *pstActualSizeOut, BSTR *pstrMetaOut,
                       DWORD *pdwBoundary);
    /* Recomputes the process's power time-out limits; flags POWER_LIMITS_*, 0 when the device
     * description can't be loaded. */
    virtual DWORD GetPowerTimeoutLimits();
    /* The result document of a code. */
    virtual std::u16string GetLastError(DWORD dwError);
    /* The text of a code outside the driver's own table. */
    virtual std::u16string GetLastErrorString(DWORD dwErrorCode);
    /* Sees the supported settings document once the device data is in it; does nothing. */
    virtual void SettingsHook(MSXML6StoreBSTR &supported);

    /* The value of the device key whose SymbolicName equals the path exactly; empty when there
     * is no such key or value. */
    static std::u16string FindDeviceKey(const WCHAR *valueName, const std::u16string &strPath);
    /* The XML resource (type "XML") of the module as text when it starts with the UTF-16
     * byte-order mark; *pbstrXml then holds a new BSTR with the text after the mark. */
    static bool GetXMLfromResources(HMODULE hModule, BSTR *pbstrXml, UINT uResourceId);
    /* The module whose resources and version are the driver's. */
    static HMODULE GetDriverModule();

    DWORD GetBackgroundData(BYTE *pOut, SIZE_T *pstOutBuffSize, BSTR *pstrOut);
    DWORD GetFirmwareVersion(BSTR *pstrOut);

    /* Wake-up event: prefix + "WakeupTransaction" + friendly name without its first '#'. */
    DWORD OpenNamedEvent(const std::u16string &strPrefix);
    DWORD SignalNamedEvent();
    /* Exclusive-use semaphore: prefix + the USB instance id of the device path. */
    DWORD OpenNamedSemaphore(const std::u16string &strPrefix);
    DWORD ReserveNamedSemaphore(DWORD dwMilliseconds);
    void ReleaseNamedSemaphore();

protected:
    std::u16string m_strSymbolicName;
    std::u16string m_strFriendlyName;
    std::u16string m_strHalModel;
    platform::UniqueKernelHandle m_hSemaphore;
    platform::UniqueKernelHandle m_hWakeupEvent;
    std::u16string m_strObjectPrefix;
    DWORD m_dwBackgroundSize = 0;
    std::unique_ptr<BYTE[]> m_pBackground;
    platform::UniqueBstr m_bstrBackgroundXml;
    std::u16string m_strTWAINDSVersion;
    std::u16string m_strDriverVersion;
    std::u16string m_strFirmwareVersion;
    std::u16string m_strSerialNumber;
    /* Atomic: a session event reads it beside the call that changes it. */
    std::atomic<ULONG> m_ulStatus {0};
    ULONG m_ulJobState = 0;
    ULONG m_ulLargeTransfer = 0x80000;
    ULONG m_ulSmallTransfer = 0x20000;
    ULONG m_ulMaxSegment = 9;
    ULONG m_ulTimeout = 5000;
    ULONG m_ulThreadWait = 2000;
};
