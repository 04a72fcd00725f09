/*
 * CHALWrapper: the connection to the scanner, from the device key to the lock and the
 * plug-in, and its end.
 */
#include "scancal/hal/CHALWrapper.h"

#include <QFileInfo>
#include <QPluginLoader>

#include "platform/base/winerror.h"
#include "platform/com/objbase.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/oleaut/comerror.h"
#include "platform/oleaut/guid.h"
#include "platform/oleaut/variant.h"

#include "interfaces/hal/ZBRHALCodes.h"
#include "interfaces/hal/ZBRHALOpenDocument.h"
#include "interfaces/panel/IOrvModuleBase.h"
#include "interfaces/panel/IOrvModuleScanner.h"

#include "foundation/trace/FuncTrace.h"

#include "scancal/hal/DeviceKey.h"
#include "scancal/hal/ReplyDocument.h"
#include "scancal/hal/WideText.h"

namespace {

// How long LockScanner may wait for the lock, in milliseconds.
constexpr DWORD kLockTimeoutMs = 5000;
// Interface id of an older scanner-module interface; LoadPlugin asks for it through qt_metacast
// only when the current qobject_cast finds none.
constexpr const char *kScannerModuleOldIid = ORV_MODULE_IID_PREFIX ".QtPoC.IOrvModuleScanner/1.2";

} // namespace

CHALWrapper::CHALWrapper(bool bCleaning) : m_bCleaning(bCleaning)
{
}

CHALWrapper::~CHALWrapper()
{
    // UnInitialize clears the module pointers before the plug-in library is unloaded; with no HAL
    // reference it touches no HAL.
    UnInitialize();
    if (m_pPluginLoader)
        m_pPluginLoader->unload();
}

HRESULT CHALWrapper::Initialize(const std::u16string &strSymbolicName)
{
    HRESULT hr = S_OK;
    FUNC_TRACE(u"Initialize");
    // The trace reads hr when the function returns, which is why every return below assigns hr.
    FUNC_TRACE_RETURN(SetReturnHR, &hr, u"SymbolicName: '%s'", strSymbolicName.c_str());
    m_strSymbolicName = strSymbolicName;
    // Resets the languages to "E" so that a failed language read leaves that letter and nothing
    // from an earlier call.
    m_strSupportedLanguages = u"E";

    LOG_INFO(u"Start digging in registry");
    // When no key matches, the fields keep their values and the empty-CLSID check below fails the
    // call.
    if (const std::optional<scancal::DeviceKeyValues> key
        = scancal::FindDeviceKey(strSymbolicName)) {
        m_strHALCLSID = key->halClsid;
        m_strInprocCLSID = key->inprocClsid;
        m_strHALModel = key->halModel;
        m_strFriendlyName = key->friendlyName;
        m_strShortName = scancal::ShortDeviceName(key->friendlyName);
        m_strVendor = key->vendor;
        m_strPluginPath = scancal::PluginPath(key->configUi, key->halModel);
    }
    LOG_INFO(u"Finish digging in registry");
    // Both CLSIDs are needed: INPROC_CLSID creates the HAL and HAL_CLSID goes into the open
    // document.
    if (m_strHALCLSID.empty() || m_strInprocCLSID.empty()) {
        m_strText = tr("Scanner could not be found in the registry");
        LOG_ERROR(u"Cannot find the scanner in registry");
        return hr = E_FAIL;
    }

    LOG_INFO(u"strINPROC_CLSID = %s, strHAL_CLSID = %s", m_strInprocCLSID.c_str(),
             m_strHALCLSID.c_str());
    // The steps run in order: create, then open and lock, then languages, then plug-in; a failing
    // step ends the call. A plug-in failure leaves the scanner locked until UnInitialize.
    if ((hr = CreateHAL()) != S_OK)
        return hr;
    if ((hr = OpenAndLock()) != S_OK)
        return hr;
    // The language read never fails the call.
    ReadSupportedLanguages();
    return hr = LoadPlugin();
}

HRESULT CHALWrapper::CreateHAL()
{
    CLSID clsid {};
    // A CLSID string that cannot be parsed skips creation and ends in the same failure text.
    HRESULT hr = CLSIDFromString(m_strInprocCLSID.c_str(), &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IZBRHAL,
                              reinterpret_cast<void **>(&m_pHAL));
    if (FAILED(hr)) {
        m_strText = tr("CoCreateInstance failed");
        LOG_ERROR(u"CoCreateInstance failed");
    }
    return hr;
}

HRESULT CHALWrapper::OpenAndLock()
{
    const std::u16string open = ZBRHALOpenDocument(m_strHALCLSID);
    BSTR strXMLOut = nullptr;
    HRESULT hr = SendHALControl(ZBRHAL_CC_OPEN, open.c_str(), &strXMLOut);
    // The holder frees the reply on every return below; LogFailedControl still reads it before
    // that.
    const platform::UniqueBstr reply(strXMLOut);
    if (hr != S_OK) {
        m_strText = tr("SendHALControl failed");
        LogFailedControl(hr, strXMLOut);
        ReleaseHAL();
        return hr;
    }
    LONG lStatus = 0;
    // The lock is taken in the name of this process's id.
    hr = m_pHAL->LockScanner(static_cast<LONG>(GetCurrentProcessId()), &lStatus, kLockTimeoutMs);
    if (FAILED(hr))
        m_strText = tr("LockScanner failed");
    // A success code other than S_OK also releases the HAL, but only a failure code sets the
    // failure text.
    if (hr != S_OK)
        ReleaseHAL();
    return hr;
}

void CHALWrapper::ReadSupportedLanguages()
{
    BSTR strXMLOut = nullptr;
    const HRESULT hr = SendHALControl(ZBRHAL_CC_GET_SUPPORTED, nullptr, &strXMLOut);
    const platform::UniqueBstr reply(strXMLOut);
    scancal::ReplyDocument document;
    // A failed call or a reply that does not load keeps the default letters.
    if (hr != S_OK || !document.Load(strXMLOut))
        return;
    if (const std::optional<QString> letters = document.Text(u"/.//SupportedLanguages"))
        m_strSupportedLanguages = letters->toStdU16String();
}

HRESULT CHALWrapper::LoadPlugin()
{
    const QString path = scancal::toQString(m_strPluginPath);
    // An empty path or one that is not a regular file fails before any loader is made.
    if (m_strPluginPath.empty() || !QFileInfo(path).isFile()) {
        m_strText = tr("ScannerModule does not exist");
        return E_FAIL;
    }
    m_pPluginLoader = std::make_unique<QPluginLoader>(path);
    QObject *instance = m_pPluginLoader->instance();
    if (!instance) {
        m_strText = tr("ScannerModule could not be loaded");
        m_pPluginLoader->unload();
        // Dropping the loader leaves the destructor nothing to unload.
        m_pPluginLoader.reset();
        return E_FAIL;
    }
    // Either cast may come back null and the call still succeeds; with no scanner interface,
    // Translate returns its text unchanged.
    m_pModule = qobject_cast<IOrvModuleBase *>(instance);
    m_pModuleScanner = qobject_cast<IOrvModuleScanner *>(instance);
    if (!m_pModuleScanner)
        m_pModuleScanner
            = static_cast<IOrvModuleScanner *>(instance->qt_metacast(kScannerModuleOldIid));
    return S_OK;
}

void CHALWrapper::UnInitialize()
{
    FUNC_TRACE(u"UnInitialize");
    if (m_pHAL) {
        LONG lStatus = 0;
        // The unlock comes before the close control, and the unlock status is not checked.
        m_pHAL->UnlockScanner(&lStatus);
        BSTR strXMLOut = nullptr;
        const HRESULT hr = SendHALControl(ZBRHAL_CC_CLOSE, nullptr, &strXMLOut);
        const platform::UniqueBstr reply(strXMLOut);
        if (hr != S_OK)
            LogFailedControl(hr, strXMLOut);
        ReleaseHAL();
    }
    // Cleared on every call, so nothing points into a plug-in that the destructor then unloads.
    m_pModule = nullptr;
    m_pModuleScanner = nullptr;
}

QString CHALWrapper::Translate(const QString &text) const
{
    return m_pModuleScanner ? m_pModuleScanner->translateString(text) : text;
}

HRESULT CHALWrapper::SendHALControl(LONG lCode, const WCHAR *strXMLIn, BSTR *pstrXMLOut)
{
    // The input is copied into a BSTR that is freed on return; a null input is passed on as null.
    platform::UniqueBstr xmlIn(strXMLIn ? SysAllocString(strXMLIn) : nullptr);
    VARIANT vIn;
    VARIANT vOut;
    VariantInit(&vIn);
    VariantInit(&vOut);
    // The reply BSTR goes to the caller through pstrXMLOut, and the caller frees it.
    const HRESULT hr = m_pHAL->Control(lCode, xmlIn.get(), pstrXMLOut, &vIn, &vOut);
    VariantClear(&vOut);
    if (FAILED(hr))
        LOG_ERROR(u"SendHALControl Exception caught. Error = 0x%08X, Description: %s", hr,
                  _com_error(hr).ErrorMessage());
    return hr;
}

void CHALWrapper::LogFailedControl(HRESULT hr, BSTR strXMLOut)
{
    LOG_ERROR(u"SendHALControl failed. Error = 0x%08X", hr);
    if (strXMLOut)
        LOG_ERROR(u"SendHALControl failed. %s", strXMLOut);
}

void CHALWrapper::ReleaseHAL()
{
    m_pHAL.Release();
}
