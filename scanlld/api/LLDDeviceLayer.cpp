/*
 * The device layer: open and close, the present probe, the schema code, the device and
 * namespace lists, the supported-settings fallback and the release at unload.
 */
#include "scanlld/api/LLDDeviceLayer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"

#include "interfaces/lld/LLDPresentEvent.h"
#include "interfaces/lld/scanlld.h"

#include "foundation/diag/DiagSink.h"
#include "foundation/util/StringUtil.h"

#include "scanlld/api/LLDApiLog.h"
#include "scanlld/device/CScannerEnum.h"
#include "scanlld/device/ScannerIds.h"
#include "scanlld/driver/DriverArguments.h"
#include "scanlld/result/LLDError.h"
#include "scanlld/settings/SettingsHost.h"

namespace {

// A device handle travels as 8 bytes whatever the pointer width.
constexpr SIZE_T kHandleSize = sizeof(ULONGLONG);

/* XML resources of the four schemas, by namespace. */
struct SchemaResource {
    const WCHAR *uri;
    UINT id;
};
// GetSchemaForNamespace matches the URI exactly against this table and loads the resource id next
// to it.
constexpr SchemaResource kSchemas[] = {
    {kLLDNamespaceScanner, 126},
    {kLLDNamespaceTypes, 121},
    {kLLDNamespaceTransform, 123},
    {kLLDNamespaceDocument, 125},
};

void startDiagnostics()
{
    // It runs on every open; ResetApiLog rebinds the API channel to the sink just started.
    StartDiagSink(u"Pelmora", u"PQMT");
    ResetApiLog();
}

} // namespace

bool IsDeviceOn(const std::u16string &strDevicePath)
{
    const std::u16string name = GetPresentEventName(strDevicePath);
    // When the path yields no event name, the device counts as off.
    if (name.empty())
        return false;
    platform::UniqueKernelHandle event(OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
    // A zero timeout only polls the event; a missing event or one not signalled both mean off.
    return event && WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0;
}

DWORD OpenDeviceCall(BSTR strIn, PVOID pOut, SIZE_T *pstActualSizeOut, LLDDeviceUse &use)
{
    startDiagnostics();
    const SIZE_T stCapacity = *pstActualSizeOut;
    // At most the capacity is zeroed: with a capacity of 4 only 4 bytes are cleared, the reported
    // size is 0, and the call returns LLD_ERR_INVALID_PARAMETER.
    std::memset(pOut, 0, std::min(stCapacity, kHandleSize));
    *pstActualSizeOut = 0;
    if (stCapacity < kHandleSize)
        return LLD_ERR_INVALID_PARAMETER;
    // The BSTR's stored length is used, so the path is copied in full, embedded nulls included.
    return OpenDevice(std::u16string(strIn, SysStringLen(strIn)), pOut, pstActualSizeOut, use);
}

DWORD OpenDevice(const std::u16string &strSymbolicName, PVOID pOut, SIZE_T *pstActualSizeOut,
                 LLDDeviceUse &use)
{
    if (!IsDeviceOn(strSymbolicName))
        return LLD_ERR_CANNOT_CONNECT;
    auto pLLD = std::make_unique<CScannerLLD>(strSymbolicName);
    const DWORD dwResult = pLLD->OpenScanner();
    // When OpenScanner fails, its code is returned, the unique_ptr destroys the object and use
    // stays empty.
    if (dwResult != 0)
        return dwResult;
    // AddDevice's id comes back as a pointer and is widened to the fixed 8 bytes before it is
    // copied out.
    const ULONGLONG ullHandle = reinterpret_cast<uintptr_t>(AddDevice(std::move(pLLD), use));
    std::memcpy(pOut, &ullHandle, kHandleSize);
    *pstActualSizeOut = kHandleSize;
    return 0;
}

DWORD CloseDevice(LLDDeviceUse &use)
{
    bool bEmpty = false;
    // A use whose entry is no longer listed gives LLD_ERR_INVALID_HANDLE, and nothing is closed.
    if (!RemoveDevice(use, bEmpty))
        return LLD_ERR_INVALID_HANDLE;
    use.get()->CloseScanner();
    // Release drops this call's hold; the driver object is destroyed by whichever holder releases
    // last.
    use.Release();
    if (bEmpty)
        StopDiagSink();
    return 0;
}

DWORD GetSchemaForNamespace(BSTR strIn, BSTR *pstrOut)
{
    const std::u16string_view uri(strIn, SysStringLen(strIn));
    const auto schema = std::find_if(std::begin(kSchemas), std::end(kSchemas),
                                     [uri](const SchemaResource &s) { return uri == s.uri; });
    if (schema == std::end(kSchemas))
        return LLD_ERR_INVALID_PARAMETER;
    // A null pstrOut gives LLD_ERR_UNEXPECTED, as does a failed load of the resource.
    if (!pstrOut
        || !CZBRBaseLLD::GetXMLfromResources(CZBRBaseLLD::GetDriverModule(), pstrOut, schema->id))
        return LLD_ERR_UNEXPECTED;
    return 0;
}

void GetDeviceList(BSTR *pstrOut)
{
    CScannerEnum scanners;
    scanners.m_dwVID = SCANNER_USB_VID;
    scanners.m_dwPID = SCANNER_USB_PID;
    if (!scanners.FindScanners())
        scanners.m_vecDevicePaths.clear();

    std::u16string strList = u"<DeviceList ScannerModel=\"PQMT\">\r\n";
    for (size_t i = 0; i < scanners.m_vecDevicePaths.size(); ++i) {
        // The IDs are list positions, so two found paths are numbered "0" and "1".
        strList += FormatString(u"\t<DeviceID ID=\"%u\"><![CDATA[", static_cast<UINT>(i));
        strList += scanners.m_vecDevicePaths[i];
        strList += u"]]></DeviceID>\r\n";
    }
    strList += u"</DeviceList>";
    StoreBstr(strList, pstrOut);
}

void GetNamespaceList(BSTR *pstrOut)
{
    const std::u16string strList = std::u16string(u"<NamespaceList>         <Namespace>")
        + kLLDNamespaceScanner + u"</Namespace>         <Namespace>" + kLLDNamespaceTypes
        + u"</Namespace>         <Namespace>" + kLLDNamespaceTransform
        + u"</Namespace>         <Namespace>" + kLLDNamespaceDocument
        + u"</Namespace>       </NamespaceList>";
    StoreBstr(strList, pstrOut);
}

bool GetDefaultSupportedSettings(BSTR *pstrOut)
{
    if (CZBRBaseLLD::GetXMLfromResources(CZBRBaseLLD::GetDriverModule(), pstrOut,
                                         IDR_XML_SUPPORTED_SETTINGS))
        return true;
    API_LOG_ERROR(u"default GetSupportedSettings GetXMLfromResources(IDR_XML_SUPPORTED_SETTINGS) "
                  u"failed");
    return false;
}

void ReleaseAllDevices()
{
    // TakeAllDevices unlists every entry and marks it as unloading, so each release here is the
    // last hold and leads to destruction.
    for (LLDDeviceUse &use : TakeAllDevices()) {
        use.get()->CloseScanner();
        use.Release();
    }
}
