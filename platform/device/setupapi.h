/*
 * SetupAPI over the present-device list: device-information sets of the image class, their
 * interfaces and details, and each device's driver key.
 *
 * Decisions:
 * - A set is a snapshot of the present devices, taken by SetupDiGetClassDevsW and sorted by
 *   instance name, so the member indexes of every set agree while no device comes or goes.
 *   Each device has one interface, of GUID_DEVINTERFACE_IMAGE. A set for any other class or
 *   interface GUID is empty; a NULL GUID (DIGCF_ALLCLASSES is not provided), an enumerator
 *   or an unknown flag fail (ERROR_INVALID_PARAMETER, ERROR_INVALID_FLAGS).
 * - cbSize must be exactly the 64-bit Windows size: SP_DEVINFO_DATA and
 *   SP_DEVICE_INTERFACE_DATA 32, the fixed part of SP_DEVICE_INTERFACE_DETAIL_DATA_W 8
 *   (sizeof of each here); any other value fails with ERROR_INVALID_USER_BUFFER. So does a
 *   detail buffer shorter than 8 bytes, or a NULL one with a non-zero size.
 * - The required detail size is the offset of DevicePath plus the path with its
 *   terminator, in bytes.
 * - SetupDiOpenDevRegKey opens the driver key (DICS_FLAG_GLOBAL, DIREG_DRV) with the access
 *   asked for; other scopes and key types fail with ERROR_INVALID_FLAGS, a missing key with
 *   the registry's error.
 *
 * Thread-safe; a set may be used from several threads.
 */
#pragma once

#include "platform/base/unique_handle.h"
#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"
#include "platform/oleaut/guid.h"

struct HDEVINFO__;
using HDEVINFO = HDEVINFO__ *;

#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
#define DIGCF_DEVICEINTERFACE 0x00000010

#define DICS_FLAG_GLOBAL 0x00000001
#define DICS_FLAG_CONFIGSPECIFIC 0x00000002
#define DIREG_DEV 0x00000001
#define DIREG_DRV 0x00000002

#define SPINT_ACTIVE 0x00000001

/* The image device setup class, and the interface class of still-image devices: one value. */
inline constexpr GUID GUID_DEVCLASS_IMAGE
    = {0x6bdd1fc6, 0x810f, 0x11d0, {0xbe, 0xc7, 0x08, 0x00, 0x2b, 0xe2, 0x09, 0x2f}};
inline constexpr GUID GUID_DEVINTERFACE_IMAGE = GUID_DEVCLASS_IMAGE;

struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA *;

struct SP_DEVICE_INTERFACE_DATA {
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    ULONG_PTR Reserved;
};
using PSP_DEVICE_INTERFACE_DATA = SP_DEVICE_INTERFACE_DATA *;

struct SP_DEVICE_INTERFACE_DETAIL_DATA_W {
    DWORD cbSize;
    WCHAR DevicePath[1];
};
using PSP_DEVICE_INTERFACE_DETAIL_DATA_W = SP_DEVICE_INTERFACE_DETAIL_DATA_W *;

static_assert(sizeof(SP_DEVINFO_DATA) == 32 && sizeof(SP_DEVICE_INTERFACE_DATA) == 32
                  && sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 8,
              "SetupAPI records have the 64-bit Windows sizes");

extern "C" {
PLATFORM_API HDEVINFO SetupDiGetClassDevsW(const GUID *ClassGuid, PCWSTR Enumerator,
                                           HWND hwndParent, DWORD Flags);
PLATFORM_API BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);
PLATFORM_API BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex,
                                        PSP_DEVINFO_DATA DeviceInfoData);
PLATFORM_API BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet,
                                              PSP_DEVINFO_DATA DeviceInfoData,
                                              const GUID *InterfaceClassGuid, DWORD MemberIndex,
                                              PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData);
PLATFORM_API BOOL SetupDiGetDeviceInterfaceDetailW(
    HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
    PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
    DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize, PSP_DEVINFO_DATA DeviceInfoData);
PLATFORM_API HKEY SetupDiOpenDevRegKey(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                       DWORD Scope, DWORD HwProfile, DWORD KeyType,
                                       REGSAM samDesired);
}

namespace platform {

/* The owner of a device-information set: destroys it with SetupDiDestroyDeviceInfoList. */
struct DevInfoTraits {
    static HDEVINFO invalid() { return reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE); }
    static bool isValid(HDEVINFO set) { return set && set != invalid(); }
    static void close(HDEVINFO set) { SetupDiDestroyDeviceInfoList(set); }
};
using UniqueDevInfo = UniqueHandle<HDEVINFO, DevInfoTraits>;

} // namespace platform
