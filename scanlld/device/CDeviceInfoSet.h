/*
 * The scoped holder of one device-information set of the present image-class interfaces.
 *
 * Decision: the holder's own copy of the class GUID is the one later calls on the set use,
 * so every user of the set asks for the same interface class.
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/device/setupapi.h"

/*
 * Owns one device-information set, created by the constructor and destroyed by the
 * destructor; reports the outcome as a Win32 code instead of throwing. Not copyable. One
 * thread at a time.
 */
class CDeviceInfoSet
{
public:
    /* error: 0 when the set exists, else the SetupAPI error. */
    explicit CDeviceInfoSet(DWORD &error);
    CDeviceInfoSet(const CDeviceInfoSet &) = delete;
    CDeviceInfoSet &operator=(const CDeviceInfoSet &) = delete;

    HDEVINFO GetHandle() const { return m_hDevInfo.get(); }
    const GUID &GetGuid() const { return m_guid; }

private:
    GUID m_guid;
    platform::UniqueDevInfo m_hDevInfo;
};
