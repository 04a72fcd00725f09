/*
 * CUSBDevice: the device object for a scanner behind the still-image USB driver: pipe reset
 * and cancel, recovery from a stalled pipe, and the drain of stale bulk-in data on open.
 *
 * Decisions:
 * - m_dwVID and m_dwPID are 0 until the first path is set; every path change sets m_dwVID
 *   to SCANNER_USB_VID (ScannerIds.h).
 * - The product id is the hexadecimal number (wcstoul, base 16) after the first "pid_"; a
 *   path without "pid_", or without a number after it, leaves m_dwPID unchanged.
 */
#pragma once

#include "scanlld/device/CDevice.h"

/*
 * Derives from CDevice; same ownership and thread rule.
 */
class CUSBDevice : public CDevice
{
    DECLARE_LOG_BLOCK(u"USB Device");

public:
    CUSBDevice() = default;
    ~CUSBDevice() override = default;

    /* IOCTL_RESET_PIPE / IOCTL_CANCEL_IO on a PIPE_TYPE, without retries. */
    BOOL ResetPipe(DWORD pipe);
    void CancelPipeIo(DWORD pipe);
    /* Open(); with flush, drains the bulk-in pipe (at most 0x100000 reads of 1024 bytes at a
     * 100 ms time-out). FALSE, device closed, when the data never stopped. The time-out is
     * 10000 ms after a drain. */
    virtual BOOL OpenWithFlush(BOOL flush);

    /* Base behaviour, then VID and PID from the path. */
    void UniqueNameChanged() override;
    /* Base rule; then on a first ERROR_GEN_FAILURE resets the pipe of the direction. */
    BOOL IoErrorOccurred(DWORD error, DWORD retry, DWORD direction) override;

    DWORD m_dwVID = 0;
    DWORD m_dwPID = 0;
};
