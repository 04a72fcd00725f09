/*
 * CHWPropPageHost: the property-sheet page manager, one per process from the library's load
 * to its unload (the page exports call it). It puts a KPScannerQTModule into each empty page
 * window a sheet hands it, through a QWinWidget; runs a Qt application for a host that has
 * none while its pages (or a name request) need one; fits the sheet to each page; and owns
 * the one HAL object that all its pages share, opened with the first page and closed with
 * the last.
 *
 * Decisions:
 * - A page index below 0 is refused as one not below the page count is: -1 is the plug-in
 *   mode's index.
 * - A name request removes the application object it made whatever the index it was asked,
 *   and only that one: the application that live pages use stays, as removing it would
 *   leave their widgets without one.
 *
 * Ownership: the pages' modules and their wrappers until DestroyHWPropPage; one counted
 * reference on the HAL object.
 * Thread rule: thread-bound to the thread that owns the sheet (the Qt application's thread).
 */
#pragma once

#include <QList>
#include <functional>

#include "platform/base/wintypes.h"
#include "platform/oleaut/bstr.h"
#include "platform/window/windowapi.h"

#include "interfaces/hal/IZBRHAL.h"

#include "scanpanel/base/CKPScannerQTModuleBase.h"
#include "scanpanel/propsheet/HostFacts.h"

class KPScannerQTModule;

class CHWPropPageHost
{
public:
    explicit CHWPropPageHost(std::function<scanpanel::HostFacts()> hostFacts
                             = scanpanel::currentHostFacts);
    ~CHWPropPageHost();
    CHWPropPageHost(const CHWPropPageHost &) = delete;
    CHWPropPageHost &operator=(const CHWPropPageHost &) = delete;

    int GetHWPPCount() const { return m_nPageCount; }
    int GetHWPPName(int index, BSTR *name);
    int CreateHWPropPage(int index, HINSTANCE instance, HWND page, void *userData,
                         LPCWSTR serverClsid, LPCWSTR halClsid, PropSheetChangeCallback callback);
    void DestroyHWPropPage(int index);
    int ApplyChanges(int index);
    /* The library's unload: the catalogues go. */
    void Unload();

    IZBRHAL *halObject() const { return m_pHAL; }
    const QList<KPScannerQTModule *> &pages() const { return m_lstPages; }

private:
    /* A Qt application (made when the process has none) and the catalogues installed. */
    void prepareApplication(HINSTANCE instance);
    /* Removes the catalogues and the application object this manager made, if any. */
    void removeApplication();
    /* Creates the server class and opens the device with it; false when the open failed. */
    bool openHAL(LPCWSTR serverClsid, LPCWSTR halClsid);
    void closeHAL();

    bool m_bAppCreated = false;
    QList<KPScannerQTModule *> m_lstPages;
    IZBRHAL *m_pHAL = nullptr;
    const int m_nPageCount = 2;
    const bool m_bDoNotCombine = false;
    std::function<scanpanel::HostFacts()> m_hostFacts;
};
