/*
 * The exports over the process's page manager, made when the library loads and ended when it
 * unloads, after the unload's own step.
 */
#include "scanpanel/propsheet/HWPropPageExports.h"

#include "scanpanel/propsheet/CHWPropPageHost.h"

namespace {

struct LibraryPageHost {
    CHWPropPageHost host;
    ~LibraryPageHost() { host.Unload(); }
};

LibraryPageHost g_pageHost;

/* No exception leaves an export: a failure is the export's failure answer. */
template<typename Result, typename Work> Result guarded(Result failed, Work work)
{
    try {
        return work();
    } catch (...) {
        return failed;
    }
}

} // namespace

int GetHWPPCount()
{
    return g_pageHost.host.GetHWPPCount();
}

int GetHWPPName(int index, BSTR *name)
{
    return guarded(0, [&] { return g_pageHost.host.GetHWPPName(index, name); });
}

int CreateHWPropPage(int index, HINSTANCE instance, HWND page, void *userData,
                     const WCHAR *serverClsid, const WCHAR *halClsid,
                     void (*callback)(void *userData, int changed))
{
    return guarded(0, [&] {
        return g_pageHost.host.CreateHWPropPage(index, instance, page, userData, serverClsid,
                                                halClsid, callback);
    });
}

void DestroyHWPropPage(int index)
{
    guarded(0, [&] {
        g_pageHost.host.DestroyHWPropPage(index);
        return 0;
    });
}

int ApplyChanges(int index)
{
    return guarded(1, [&] { return g_pageHost.host.ApplyChanges(index); });
}
