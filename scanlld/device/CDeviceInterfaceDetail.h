/*
 * The scoped holder of the detail record of one device interface of a set.
 *
 * Decision: the record lives in a buffer of exactly the size SetupAPI reports; the size
 * query is trusted only when it fails with ERROR_INSUFFICIENT_BUFFER.
 */
#pragma once

#include <memory>

#include "platform/base/wintypes.h"

#include "scanlld/device/CDeviceInfoSet.h"

/*
 * Owns the detail record of the interface at one member index of a CDeviceInfoSet (which
 * must outlive the constructor call only); reports the outcome as a Win32 code instead of
 * throwing. Not copyable. One thread at a time.
 */
class CDeviceInterfaceDetail
{
public:
    /* error: 0 when the record was read, else the SetupAPI error or ERROR_NOT_ENOUGH_MEMORY. */
    CDeviceInterfaceDetail(const CDeviceInfoSet &set, DWORD memberIndex, DWORD &error);
    CDeviceInterfaceDetail(const CDeviceInterfaceDetail &) = delete;
    CDeviceInterfaceDetail &operator=(const CDeviceInterfaceDetail &) = delete;

    /* The interface's device path, or null when no record was read. */
    const WCHAR *GetDevicePath() const;

private:
    SP_DEVICE_INTERFACE_DATA m_interfaceData {};
    std::unique_ptr<BYTE[]> m_detail;
};
