/*
 * The device list: entries shared between the list and the calls holding them, one lock for
 * the list and every mark.
 */
#include "scanlld/api/LLDDeviceList.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "platform/module/library.h"

#include "scanlld/api/LLDApiLog.h"
#include "scanlld/result/LLDError.h"

struct LLDDeviceEntry {
    ULONGLONG ullId = 0;
    std::unique_ptr<CScannerLLD> pLLD;
    /* Guarded by the list lock: the calls holding the entry, whether a plain one is among them
     * (the in-call mark), whether it is still listed, and whether the unload unlinked it. */
    ULONG ulHolders = 0;
    bool bMarked = false;
    bool bListed = true;
    bool bUnloading = false;
};

namespace {

struct DeviceList {
    std::mutex lock;
    std::vector<std::shared_ptr<LLDDeviceEntry>> entries;
    /* Closed objects whose calibration thread outlived the destruction's wait, kept until it
     * has ended. */
    std::vector<std::unique_ptr<CScannerLLD>> kept;
    ULONGLONG ullNextId = 0;
};

/* Made at load and deleted at unload explicitly, never by static destruction. */
DeviceList *g_lst_Devices = nullptr;

ULONGLONG firstId()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const ULONGLONG ns
        = static_cast<ULONGLONG>(now.tv_sec) * 1000000000ull + static_cast<ULONGLONG>(now.tv_nsec);
    return ns | 1;
}

DeviceList &deviceList()
{
    InitDeviceList();
    return *g_lst_Devices;
}

/* A kept object's thread runs this library's code, and no call of the library could give a
 * reference back safely, so the library stays loaded from the first kept object on. */
void keepLibraryLoaded()
{
    static std::once_flag kept;
    std::call_once(kept, [] {
        HMODULE module = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<LPCWSTR>(&keepLibraryLoaded), &module);
    });
}

/* Takes the kept objects whose thread has ended out of the list, for destruction outside its
 * lock. */
std::vector<std::unique_ptr<CScannerLLD>> takeEndedKept(DeviceList &list)
{
    std::vector<std::unique_ptr<CScannerLLD>> ended;
    std::lock_guard guard(list.lock);
    for (auto &pLLD : list.kept) {
        if (pLLD->CalibrationThreadEnded())
            ended.push_back(std::move(pLLD));
    }
    std::erase(list.kept, nullptr);
    return ended;
}

/* The object of an entry whose last hold went: destroyed, or kept while its calibration thread
 * still runs after the destruction's wait. An unload does not take the library's reference:
 * it is already under way. */
void destroyClosed(std::unique_ptr<CScannerLLD> pLLD, bool bUnloading)
{
    DeviceList &list = deviceList();
    if (!pLLD->EndCalibrationThread()) {
        if (!bUnloading)
            keepLibraryLoaded();
        std::lock_guard guard(list.lock);
        list.kept.push_back(std::move(pLLD));
    }
    pLLD.reset();
    takeEndedKept(list);
}

} // namespace

void InitDeviceList()
{
    static std::once_flag made;
    std::call_once(made, [] {
        if (!g_lst_Devices) {
            g_lst_Devices = new DeviceList;
            g_lst_Devices->ullNextId = firstId();
        }
    });
}

void FreeDeviceList()
{
    if (!g_lst_Devices)
        return;
    takeEndedKept(*g_lst_Devices);
    /* A thread still running at unload keeps its object: it is never freed under it. */
    for (auto &pLLD : g_lst_Devices->kept)
        static_cast<void>(pLLD.release());
    delete g_lst_Devices;
    g_lst_Devices = nullptr;
}

LLDDeviceUse::~LLDDeviceUse()
{
    Release();
}

CScannerLLD *LLDDeviceUse::get() const
{
    return entry_ ? entry_->pLLD.get() : nullptr;
}

void LLDDeviceUse::Release()
{
    if (!entry_)
        return;
    std::unique_ptr<CScannerLLD> closed;
    bool bUnloading = false;
    {
        std::lock_guard guard(deviceList().lock);
        if (marked_)
            entry_->bMarked = false;
        if (--entry_->ulHolders == 0 && !entry_->bListed) {
            closed = std::move(entry_->pLLD);
            bUnloading = entry_->bUnloading;
        }
    }
    entry_.reset();
    marked_ = false;
    /* Outside the lock: the last hold of a closed entry destroys its driver object. */
    if (closed)
        destroyClosed(std::move(closed), bUnloading);
}

DWORD LockScannerClass(PVOID pvDevHandle, bool bForce, LLDDeviceUse &use)
{
    use.Release();
    if (!pvDevHandle) {
        API_LOG_ERROR(u"LockScannerClass failed because pvDevHandle or  g_lst_Devices is empty= "
                      u"NULL");
        return LLD_ERR_INVALID_HANDLE;
    }
    const ULONGLONG ullId = reinterpret_cast<uintptr_t>(pvDevHandle);
    DeviceList &list = deviceList();
    std::lock_guard guard(list.lock);
    auto found = std::find_if(list.entries.begin(), list.entries.end(),
                              [ullId](const auto &entry) { return entry->ullId == ullId; });
    if (found == list.entries.end())
        return LLD_ERR_INVALID_HANDLE;
    if ((*found)->bMarked && !bForce) {
        API_LOG_ERROR(u"LockScannerClass failed because device is used by other program");
        return LLD_ERR_IN_USE;
    }
    ++(*found)->ulHolders;
    if (!bForce)
        (*found)->bMarked = true;
    use.entry_ = *found;
    use.marked_ = !bForce;
    return 0;
}

DWORD UnlockScannerClass(LLDDeviceUse &use)
{
    bool bListed = false;
    if (use.entry_) {
        std::lock_guard guard(deviceList().lock);
        bListed = use.entry_->bListed;
    }
    use.Release();
    if (!bListed) {
        API_LOG_ERROR(u"UnlockScannerClass failed because pLLD is not in the g_lst_Devices");
        return LLD_ERR_INVALID_HANDLE;
    }
    return 0;
}

PVOID AddDevice(std::unique_ptr<CScannerLLD> pLLD, LLDDeviceUse &use)
{
    auto entry = std::make_shared<LLDDeviceEntry>();
    entry->pLLD = std::move(pLLD);
    entry->ulHolders = 1;
    entry->bMarked = true;
    DeviceList &list = deviceList();
    takeEndedKept(list);
    std::lock_guard guard(list.lock);
    entry->ullId = list.ullNextId++;
    list.entries.push_back(entry);
    use.entry_ = std::move(entry);
    use.marked_ = true;
    return reinterpret_cast<PVOID>(static_cast<uintptr_t>(use.entry_->ullId));
}

bool RemoveDevice(const LLDDeviceUse &use, bool &bEmpty)
{
    DeviceList &list = deviceList();
    std::lock_guard guard(list.lock);
    auto found = std::find(list.entries.begin(), list.entries.end(), use.entry_);
    const bool bListed = use.entry_ && found != list.entries.end();
    if (bListed) {
        use.entry_->bListed = false;
        list.entries.erase(found);
    }
    bEmpty = list.entries.empty();
    return bListed;
}

std::vector<LLDDeviceUse> TakeAllDevices()
{
    std::vector<LLDDeviceUse> uses;
    if (!g_lst_Devices)
        return uses;
    DeviceList &list = *g_lst_Devices;
    std::lock_guard guard(list.lock);
    uses.reserve(list.entries.size());
    for (auto &entry : list.entries) {
        ++entry->ulHolders;
        entry->bListed = false;
        entry->bUnloading = true;
        uses.emplace_back().entry_ = std::move(entry);
    }
    list.entries.clear();
    return uses;
}
