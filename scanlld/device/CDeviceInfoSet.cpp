/*
 * CDeviceInfoSet: the image-class set of present device interfaces.
 */
#include "scanlld/device/CDeviceInfoSet.h"

#include "platform/base/lasterror.h"

CDeviceInfoSet::CDeviceInfoSet(DWORD &error) : m_guid(GUID_DEVCLASS_IMAGE)
{
    error = ERROR_INVALID_PARAMETER;
    const HDEVINFO set
        = SetupDiGetClassDevsW(&m_guid, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
    error = platform::DevInfoTraits::isValid(set) ? 0 : GetLastError();
    m_hDevInfo.reset(set);
}
