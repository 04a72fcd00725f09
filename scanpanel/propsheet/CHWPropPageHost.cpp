/*
 * The page manager's operations.
 */
#include "scanpanel/propsheet/CHWPropPageHost.h"

#include <QApplication>
#include <new>
#include <string>

#include "platform/com/objbase.h"
#include "platform/module/library.h"
#include "platform/oleaut/guid.h"
#include "platform/oleaut/variant.h"

#include "interfaces/hal/ZBRHALCodes.h"
#include "interfaces/hal/ZBRHALControlCall.h"
#include "interfaces/hal/ZBRHALOpenDocument.h"
#include "interfaces/qtwinmigrate/qmfcapp.h"
#include "interfaces/qtwinmigrate/qwinwidget.h"

#include "scanpanel/i18n/PanelCatalogues.h"
#include "scanpanel/module/KPScannerQTModule.h"
#include "scanpanel/propsheet/SheetFitting.h"

namespace {

// Pixels added to the sheet's width and height when the wrapper window is sized.
constexpr int kSheetSlack = 200;

LONG widthOf(const RECT &rect)
{
    return rect.right - rect.left;
}
LONG heightOf(const RECT &rect)
{
    return rect.bottom - rect.top;
}

} // namespace

// The stored callback is asked at each page destruction whether every page goes at once.
CHWPropPageHost::CHWPropPageHost(std::function<scanpanel::HostFacts()> hostFacts)
    : m_hostFacts(std::move(hostFacts))
{
    /* Made first, so the catalogues outlive the process's manager. */
    scanpanel::PanelCatalogues::instance();
}

// closeHAL nulls m_pHAL, so a HAL closed earlier is not released twice here.
CHWPropPageHost::~CHWPropPageHost()
{
    if (m_pHAL)
        m_pHAL->Release();
}

void CHWPropPageHost::prepareApplication(HINSTANCE instance)
{
    // m_bAppCreated turns true only when pluginInstance reports success, and removeApplication
    // looks at it to decide whether there is an application to remove; the catalogues are prepared
    // on every call.
    if (!m_bAppCreated && QMfcApp::pluginInstance(instance))
        m_bAppCreated = true;
    scanpanel::PanelCatalogues::instance().prepare();
}

void CHWPropPageHost::removeApplication()
{
    // Removes only an application that exists and that this host made, taking the catalogues out
    // before unplugging it.
    if (!QCoreApplication::instance() || !m_bAppCreated)
        return;
    scanpanel::PanelCatalogues::instance().remove();
    QMfcApp::unplugInstance();
    m_bAppCreated = false;
}

int CHWPropPageHost::GetHWPPName(int index, BSTR *name)
{
    // Without open pages the application is made just to translate the name and removed again,
    // leaving the state as it was found.
    const bool pagesHoldApplication = m_bAppCreated;
    prepareApplication(reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr)));
    static const char *const names[]
        = {"Device settings", "Driver settings", "Application settings"};
    int given = 0;
    // Only indexes 0 to 2 with a non-null out pointer give a name and return 1; for example index
    // 3 returns 0 and leaves *name untouched.
    if (name && index >= 0 && index < 3) {
        const QString text = QCoreApplication::translate("Global", names[index]);
        *name = SysAllocStringLen(reinterpret_cast<const OLECHAR *>(text.utf16()),
                                  static_cast<UINT>(text.size()));
        given = 1;
    }
    if (!pagesHoldApplication)
        removeApplication();
    return given;
}

bool CHWPropPageHost::openHAL(LPCWSTR serverClsid, LPCWSTR halClsid)
{
    CLSID clsid {};
    // Returns true without a HAL when the server CLSID is missing, unparsable or cannot be
    // created, so the page is made with m_pHAL still null.
    if (!serverClsid || FAILED(CLSIDFromString(serverClsid, &clsid)))
        return true;
    platform::ComPtr<IZBRHAL> hal;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IZBRHAL,
                                reinterpret_cast<void **>(&hal))))
        return true;
    const std::u16string xml = ZBRHALOpenDocument(halClsid ? halClsid : u"", m_bDoNotCombine);
    // A failed open returns false, and the smart pointer releases the object; on success Detach
    // hands its reference to m_pHAL.
    if (ZBRHALControlCall(hal, ZBRHAL_CC_OPEN, &xml) != S_OK)
        return false;
    m_pHAL = hal.Detach();
    return true;
}

int CHWPropPageHost::CreateHWPropPage(int index, HINSTANCE instance, HWND page, void *userData,
                                      LPCWSTR serverClsid, LPCWSTR halClsid,
                                      PropSheetChangeCallback callback)
{
    if (index < 0 || index >= m_nPageCount)
        return 0;
    // The HAL is opened by the first page and shared by all later ones.
    if (!m_pHAL && !openHAL(serverClsid, halClsid))
        return 0;
    prepareApplication(instance);

    auto *wrapper = new QWinWidget(page);
    auto *module
        = new (std::nothrow) KPScannerQTModule(nullptr, wrapper, userData, index, callback);
    // If the module cannot be allocated, the wrapper made for it is deleted and 0 returned.
    if (!module) {
        delete wrapper;
        return 0;
    }
    module->move(0, 0);
    wrapper->show();
    scanpanel::fitSheetToPage(page, wrapper->nativeWindowId());

    QString guid = QString::fromStdU16String(halClsid ? halClsid : u"");
    module->setGuid(guid);
    const HWND sheet = GetParent(page);
    if (sheet)
        SetWindowTextW(sheet, reinterpret_cast<LPCWSTR>(module->GetSheetTitle().utf16()));
    module->setModule_Instance(m_pHAL);
    if (module->HasDriversForm())
        module->LoadDriverSettings();
    // Pages are kept so ApplyChanges and DestroyHWPropPage can find them by index.
    m_lstPages.append(module);

    RECT sheetRect {};
    GetWindowRect(sheet, &sheetRect);
    SetWindowPos(wrapper->nativeWindowId(), nullptr, 0, 0, widthOf(sheetRect) + kSheetSlack,
                 heightOf(sheetRect) + kSheetSlack, SWP_NOMOVE | SWP_NOZORDER);
    module->show();
    return 1;
}

void CHWPropPageHost::closeHAL()
{
    LONG status = 0;
    // Unlocks the scanner before closing it; callers check that m_pHAL is set.
    m_pHAL->UnlockScanner(&status);
    ZBRHALControlCall(m_pHAL, ZBRHAL_CC_CLOSE, nullptr);
    m_pHAL->Release();
    m_pHAL = nullptr;
}

void CHWPropPageHost::DestroyHWPropPage(int index)
{
    if (m_lstPages.isEmpty())
        return;
    // In destroy-all mode every page goes; otherwise only the first page with this index.
    const bool destroyAll = scanpanel::isDestroyAllMode(m_hostFacts());
    bool destroyed = false;
    for (auto it = m_lstPages.begin(); it != m_lstPages.end(); ++it) {
        KPScannerQTModule *module = *it;
        if (!destroyAll && module->GetPageIndex() != index)
            continue;
        QWidget *wrapper = module->GetHostWidget();
        // The module goes before its wrapper widget.
        delete module;
        delete wrapper;
        destroyed = true;
        if (!destroyAll) {
            // erase invalidates the iterator, so the loop breaks at once.
            m_lstPages.erase(it);
            break;
        }
    }
    if (destroyAll)
        m_lstPages.clear();
    // The application and the HAL go only once something was destroyed and no page is left.
    if (!destroyed || !m_lstPages.isEmpty())
        return;
    removeApplication();
    if (m_pHAL)
        closeHAL();
}

int CHWPropPageHost::ApplyChanges(int index)
{
    // Applies every page with this index and returns 1 even when none matched.
    for (KPScannerQTModule *module : m_lstPages)
        if (module->GetPageIndex() == index)
            module->ApplyChanges();
    return 1;
}

void CHWPropPageHost::Unload()
{
    // Only the catalogues are removed here; the HAL and the application are left as they are.
    scanpanel::PanelCatalogues::instance().remove();
}
