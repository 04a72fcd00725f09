/*
 * CUSBDevice: the usbscan pipe controls, the stalled-pipe retry, the identifiers taken from
 * the path, and the drain of the bulk-in pipe on open.
 */
#include "scanlld/device/CUSBDevice.h"

#include "platform/base/winerror.h"
#include "platform/device/usbscan.h"
#include "platform/text/wcs.h"

#include "scanlld/device/ScannerIds.h"

namespace {

constexpr DWORD kDrainTimeout = 100;
constexpr DWORD kDrainBlockSize = 1024;
constexpr DWORD kMaxDrainReads = 0x100000;

} // namespace

BOOL CUSBDevice::ResetPipe(DWORD pipe)
{
    LOG_INFO(u"Executing Reset on Pipe %d", pipe);
    DWORD selector = pipe;
    return DeviceIoControl(IOCTL_RESET_PIPE, &selector, sizeof selector, nullptr, 0, nullptr,
                           FALSE);
}

void CUSBDevice::CancelPipeIo(DWORD pipe)
{
    LOG_INFO(u"Executing Cancel IO on Pipe %d", pipe);
    DWORD selector = pipe;
    DeviceIoControl(IOCTL_CANCEL_IO, &selector, sizeof selector, nullptr, 0, nullptr, FALSE);
}

BOOL CUSBDevice::OpenWithFlush(BOOL flush)
{
    if (!Open())
        return FALSE;
    if (!flush)
        return TRUE;

    ResetPipe(WRITE_DATA_PIPE);
    ResetPipe(READ_DATA_PIPE);
    SetTimeout(kDrainTimeout);
    BYTE block[kDrainBlockSize];
    bool drained = false;
    for (DWORD reads = 0; reads < kMaxDrainReads && !drained; ++reads)
        drained = Read(block, sizeof block, FALSE) == 0;
    ResetPipe(WRITE_DATA_PIPE);
    ResetPipe(READ_DATA_PIPE);
    SetTimeout(DEFAULT_TIMEOUT);

    if (!drained) {
        Close();
        return FALSE;
    }
    return TRUE;
}

void CUSBDevice::UniqueNameChanged()
{
    CDevice::UniqueNameChanged();
    const size_t at = m_strUniqueName.find(u"pid_");
    if (at != std::u16string::npos) {
        const char16_t *digits = m_strUniqueName.c_str() + at + 4;
        char16_t *end = nullptr;
        const DWORD pid = platform::wcstoul(digits, &end, 16);
        if (end != digits)
            m_dwPID = pid;
    }
    m_dwVID = SCANNER_USB_VID;
    LOG_INFO(u"Detected VID = 0x%04X, PID = 0x%04X", m_dwVID, m_dwPID);
}

BOOL CUSBDevice::IoErrorOccurred(DWORD error, DWORD retry, DWORD direction)
{
    if (CDevice::IoErrorOccurred(error, retry, direction))
        return TRUE;
    if (retry != 0 || error != ERROR_GEN_FAILURE)
        return FALSE;
    LOG_INFO(u"Try something here");
    return ResetPipe(direction == DEVICE_IO_WRITE ? WRITE_DATA_PIPE : READ_DATA_PIPE);
}
