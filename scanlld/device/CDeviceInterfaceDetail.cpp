/*
 * CDeviceInterfaceDetail: the two-call read of an interface's detail record (size, then fill).
 */
#include "scanlld/device/CDeviceInterfaceDetail.h"

#include <new>

#include "platform/base/lasterror.h"

CDeviceInterfaceDetail::CDeviceInterfaceDetail(const CDeviceInfoSet &set, DWORD memberIndex,
                                               DWORD &error)
{
    error = ERROR_INVALID_PARAMETER;
    m_interfaceData.cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
    if (!SetupDiEnumDeviceInterfaces(set.GetHandle(), nullptr, &set.GetGuid(), memberIndex,
                                     &m_interfaceData)) {
        error = GetLastError();
        return;
    }
    DWORD required = 0;
    const BOOL sized = SetupDiGetDeviceInterfaceDetailW(set.GetHandle(), &m_interfaceData, nullptr,
                                                        0, &required, nullptr);
    error = GetLastError();
    if (sized || error != ERROR_INSUFFICIENT_BUFFER)
        return;
    m_detail.reset(new (std::nothrow) BYTE[required]);
    if (!m_detail) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return;
    }
    auto *detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(m_detail.get());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (SetupDiGetDeviceInterfaceDetailW(set.GetHandle(), &m_interfaceData, detail, required,
                                         nullptr, nullptr)) {
        error = 0;
    } else {
        error = GetLastError();
        m_detail.reset();
    }
}

const WCHAR *CDeviceInterfaceDetail::GetDevicePath() const
{
    return m_detail
        ? reinterpret_cast<const SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(m_detail.get())->DevicePath
        : nullptr;
}
