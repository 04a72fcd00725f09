/*
 * SetupAPI: device-information sets as snapshots of the present-device list, kept in a
 * table of their own (HDEVINFO values are not kernel handles).
 */
#include "platform/device/setupapi.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/lasterror.h"
#include "platform/device/device_list.h"
#include "platform/registry/winreg.h"

namespace {

using platform::device::DeviceEntry;

// A snapshot of the present devices; a member's index is its position in devices, and the set
// never changes after it is made.
struct DeviceInfoSet {
    std::vector<DeviceEntry> devices;
};

// Handles are keys into sets, handed out from next in steps of 4 (0x1000, 0x1004, …), so a
// destroyed set's handle is not given out again and stays invalid.
struct SetTable {
    std::mutex mutex;
    uintptr_t next = 0x1000;
    std::map<uintptr_t, std::shared_ptr<const DeviceInfoSet>> sets;
};

SetTable &table()
{
    // Allocated and never freed, so calls made while other statics are being destroyed still find
    // the table.
    static auto *instance = new SetTable;
    return *instance;
}

// Hands back a shared reference, so the set stays alive while the caller uses it even if another
// thread destroys its handle meanwhile; an unknown handle sets ERROR_INVALID_HANDLE and returns
// null.
std::shared_ptr<const DeviceInfoSet> referenceSet(HDEVINFO handle)
{
    SetTable &sets = table();
    std::lock_guard lock(sets.mutex);
    const auto it = sets.sets.find(reinterpret_cast<uintptr_t>(handle));
    if (it == sets.sets.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

/* The device a record names (its Reserved field is the member index plus one). */
const DeviceEntry *memberOf(const DeviceInfoSet &set, ULONG_PTR reserved)
{
    // Reserved 0 names no member. In a set of 3 devices, Reserved 3 gives devices[2] and Reserved
    // 4 gives null.
    if (reserved == 0 || reserved > set.devices.size())
        return nullptr;
    return &set.devices[reserved - 1];
}

// DevInst and Reserved both hold index + 1, so a zero-filled record never names a member; memberOf
// reverses this mapping.
void fillDevInfo(SP_DEVINFO_DATA &data, size_t index)
{
    data.ClassGuid = GUID_DEVCLASS_IMAGE;
    data.DevInst = static_cast<DWORD>(index + 1);
    data.Reserved = index + 1;
}

// DIGCF_ALLCLASSES passes this mask but is refused by the parameter check below.
constexpr DWORD kKnownFlags
    = DIGCF_DEFAULT | DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_PROFILE | DIGCF_DEVICEINTERFACE;

} // namespace

HDEVINFO SetupDiGetClassDevsW(const GUID *ClassGuid, PCWSTR Enumerator, HWND, DWORD Flags)
{
    const auto invalid = reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE);
    // Any bit outside the known ones (for example 0x20) fails here, before the parameters are
    // looked at.
    if (Flags & ~kKnownFlags) {
        SetLastError(ERROR_INVALID_FLAGS);
        return invalid;
    }
    if (!ClassGuid || Enumerator || (Flags & DIGCF_ALLCLASSES)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return invalid;
    }
    auto set = std::make_shared<DeviceInfoSet>();
    // Any other class GUID still gets a valid handle, to an empty set whose enumeration ends at
    // once.
    if (*ClassGuid == GUID_DEVCLASS_IMAGE)
        set->devices = platform::device::presentDevices();
    SetTable &sets = table();
    std::lock_guard lock(sets.mutex);
    const uintptr_t handle = sets.next;
    // Only moved under the mutex, so two threads creating sets never receive the same handle.
    sets.next += 4;
    sets.sets.emplace(handle, std::move(set));
    SetLastError(0);
    return reinterpret_cast<HDEVINFO>(handle);
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet)
{
    SetTable &sets = table();
    std::shared_ptr<const ::DeviceInfoSet> set;
    {
        std::lock_guard lock(sets.mutex);
        const auto it = sets.sets.find(reinterpret_cast<uintptr_t>(DeviceInfoSet));
        if (it == sets.sets.end())
            return fail(ERROR_INVALID_HANDLE);
        // The snapshot is moved out of the map and released after the lock is dropped, so its
        // vector is freed outside the mutex.
        set = std::move(it->second);
        sets.sets.erase(it);
    }
    SetLastError(0);
    return TRUE;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex,
                           PSP_DEVINFO_DATA DeviceInfoData)
{
    const auto set = referenceSet(DeviceInfoSet);
    if (!set)
        return FALSE;
    if (!DeviceInfoData)
        return fail(ERROR_INVALID_PARAMETER);
    if (DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA))
        return fail(ERROR_INVALID_USER_BUFFER);
    // ERROR_NO_MORE_ITEMS at the first index past the snapshot is how a caller's enumeration loop
    // ends.
    if (MemberIndex >= set->devices.size())
        return fail(ERROR_NO_MORE_ITEMS);
    fillDevInfo(*DeviceInfoData, MemberIndex);
    SetLastError(0);
    return TRUE;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 const GUID *InterfaceClassGuid, DWORD MemberIndex,
                                 PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData)
{
    const auto set = referenceSet(DeviceInfoSet);
    if (!set)
        return FALSE;
    if (!InterfaceClassGuid || !DeviceInterfaceData)
        return fail(ERROR_INVALID_PARAMETER);
    if (DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)
        || (DeviceInfoData && DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)))
        return fail(ERROR_INVALID_USER_BUFFER);
    /* Each device has one interface: within one device only index 0 exists. */
    size_t index = MemberIndex;
    // Without a device record, MemberIndex walks every device's single interface; with one, only
    // index 0 of that device exists.
    bool exists = MemberIndex < set->devices.size();
    if (DeviceInfoData) {
        if (!memberOf(*set, DeviceInfoData->Reserved))
            return fail(ERROR_INVALID_PARAMETER);
        // For example, a device record with Reserved 2 and MemberIndex 0 gives index 1, and the
        // interface record gets Reserved 2.
        index = DeviceInfoData->Reserved - 1;
        exists = MemberIndex == 0;
    }
    if (!exists || *InterfaceClassGuid != GUID_DEVINTERFACE_IMAGE)
        return fail(ERROR_NO_MORE_ITEMS);
    DeviceInterfaceData->InterfaceClassGuid = GUID_DEVINTERFACE_IMAGE;
    DeviceInterfaceData->Flags = SPINT_ACTIVE;
    DeviceInterfaceData->Reserved = index + 1;
    SetLastError(0);
    return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet,
                                      PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                      PSP_DEVINFO_DATA DeviceInfoData)
{
    const auto set = referenceSet(DeviceInfoSet);
    if (!set)
        return FALSE;
    if (!DeviceInterfaceData)
        return fail(ERROR_INVALID_PARAMETER);
    if (DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)
        || (DeviceInfoData && DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)))
        return fail(ERROR_INVALID_USER_BUFFER);
    const DeviceEntry *device = memberOf(*set, DeviceInterfaceData->Reserved);
    if (!device)
        return fail(ERROR_INVALID_PARAMETER);
    // With a buffer, both the given size and its cbSize must fit the fixed part; without one, the
    // size must be 0, which is the size query.
    if (DeviceInterfaceDetailData
            ? DeviceInterfaceDetailDataSize < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)
                || DeviceInterfaceDetailData->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)
            : DeviceInterfaceDetailDataSize != 0)
        return fail(ERROR_INVALID_USER_BUFFER);
    const std::u16string path = platform::device::interfacePath(*device);
    // For a 10-character path: DevicePath's offset 4 plus 11 WCHARs of 2 bytes gives 26.
    const DWORD required
        = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)
                             + (path.size() + 1) * sizeof(WCHAR));
    // Stored before the size check, so a size query with no buffer gets the size along with
    // ERROR_INSUFFICIENT_BUFFER.
    if (RequiredSize)
        *RequiredSize = required;
    if (DeviceInterfaceDetailDataSize < required)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(DeviceInterfaceDetailData->DevicePath, path.c_str(),
                (path.size() + 1) * sizeof(WCHAR));
    // The device record is filled from the interface record's member, with the same Reserved
    // value.
    if (DeviceInfoData)
        fillDevInfo(*DeviceInfoData, DeviceInterfaceData->Reserved - 1);
    SetLastError(0);
    return TRUE;
}

HKEY SetupDiOpenDevRegKey(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Scope,
                          DWORD, DWORD KeyType, REGSAM samDesired)
{
    const auto invalid = reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
    const auto set = referenceSet(DeviceInfoSet);
    if (!set)
        return invalid;
    if (!DeviceInfoData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return invalid;
    }
    if (DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return invalid;
    }
    const DeviceEntry *device = memberOf(*set, DeviceInfoData->Reserved);
    if (!device) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return invalid;
    }
    // Checked after the record, so a bad record reports ERROR_INVALID_PARAMETER even when the
    // flags are also wrong.
    if (Scope != DICS_FLAG_GLOBAL || KeyType != DIREG_DRV) {
        SetLastError(ERROR_INVALID_FLAGS);
        return invalid;
    }
    HKEY key = nullptr;
    // The registry's own status, such as a missing key, becomes the last error unchanged.
    const LSTATUS status = RegOpenKeyExW(
        HKEY_LOCAL_MACHINE, platform::device::driverKeyPath(*device).c_str(), 0, samDesired, &key);
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return invalid;
    }
    SetLastError(0);
    return key;
}
