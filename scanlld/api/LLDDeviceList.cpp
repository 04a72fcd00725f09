/*
 * The device list: entries shared between the list and the calls holding them, one lock for
 * the list and every mark.
 */
#include "scanlld/api/LLDDeviceList.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "scanlld/api/LLDApiLog.h"
#include "scanlld/result/LLDError.h"

struct LLDDeviceEntry {
    ULONGLONG ullId = 0;
    std::unique_ptr<CScannerLLD> pLLD;
    /* Calls holding the entry (the in-call mark); guarded by the list lock. */
    ULONG ulHolders = 0;
};

namespace {

struct DeviceList {
    std::mutex lock;
    std::vector<std::shared_ptr<LLDDeviceEntry>> entries;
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

bool isListed(const DeviceList &list, const LLDDeviceEntry *entry)
{
    return std::any_of(list.entries.begin(), list.entries.end(),
                       [entry](const auto &listed) { return listed.get() == entry; });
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
    {
        std::lock_guard guard(deviceList().lock);
        --entry_->ulHolders;
    }
    /* Outside the lock: the last hold of a closed entry destroys its driver object. */
    entry_.reset();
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
    if ((*found)->ulHolders != 0 && !bForce) {
        API_LOG_ERROR(u"LockScannerClass failed because device is used by other program");
        return LLD_ERR_IN_USE;
    }
    ++(*found)->ulHolders;
    use.entry_ = *found;
    return 0;
}

DWORD UnlockScannerClass(LLDDeviceUse &use)
{
    bool bListed = false;
    if (use.entry_) {
        std::lock_guard guard(deviceList().lock);
        bListed = isListed(*g_lst_Devices, use.entry_.get());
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
    DeviceList &list = deviceList();
    std::lock_guard guard(list.lock);
    entry->ullId = list.ullNextId++;
    list.entries.push_back(entry);
    use.entry_ = std::move(entry);
    return reinterpret_cast<PVOID>(static_cast<uintptr_t>(use.entry_->ullId));
}

bool RemoveDevice(const LLDDeviceUse &use, bool &bEmpty)
{
    DeviceList &list = deviceList();
    std::lock_guard guard(list.lock);
    auto found = std::find(list.entries.begin(), list.entries.end(), use.entry_);
    const bool bListed = use.entry_ && found != list.entries.end();
    if (bListed)
        list.entries.erase(found);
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
        uses.emplace_back().entry_ = std::move(entry);
    }
    list.entries.clear();
    return uses;
}
