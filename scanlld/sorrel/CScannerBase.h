/*
 * The base of the engine interfaces: binds the device that carries the commands and runs one
 * command with its dumps.
 *
 * Decisions:
 * - CSCSIDevice stands for the SCSI device type that this system never creates; binding one
 *   only makes DoSCSICommand answer false.
 */
#pragma once

#include <string>

#include "platform/base/wintypes.h"

#include "foundation/logging/LogBlock.h"

#include "scanlld/device/CUSBDevice.h"

/* Data directions of a command. */
enum SorrelDirection : DWORD {
    SR_DIR_NONE = 0,
    SR_DIR_READ = 1,
    SR_DIR_WRITE = 2,
};

/* Device types of SetDeviceByType. */
enum : DWORD {
    SR_DEVICE_USB = 0,
    SR_DEVICE_SCSI = 1,
};

class CSCSIDevice : public CDevice
{
};

/*
 * Binds one device (not owned: the driver object owns it and outlives the binding) and runs
 * commands through TransportCommand. One command at a time; the derived interface serialises
 * them process-wide.
 */
class CScannerBase
{
    DECLARE_LOG_BLOCK(u"Scanner Base");

public:
    CScannerBase() = default;
    virtual ~CScannerBase() = default;
    CScannerBase(const CScannerBase &) = delete;
    CScannerBase &operator=(const CScannerBase &) = delete;

    /* Forgets both bindings, then binds the device when it has the type; true when bound. */
    virtual BOOL SetDeviceByType(CDevice *device, DWORD type);
    /* Moves one command; this base form sends nothing and answers false. */
    virtual BOOL TransportCommand(const BYTE *cdb, DWORD cdbLength, BYTE *data, DWORD dataLength,
                                  DWORD direction);

    /* One command with its dumps on the data channel. */
    BOOL DoSCSICommand(const BYTE *cdb, DWORD cdbLength, BYTE *data, DWORD dataLength,
                       DWORD direction);

protected:
    CUSBDevice *m_pUSBDevice = nullptr;
    CSCSIDevice *m_pSCSIDevice = nullptr;
};

/* The byte list of the command dumps: the first ten bytes at most, " (...)" when cut. */
std::u16string FormatBytesForLog(const BYTE *bytes, size_t length);
/* "TRUE" or "FALSE", for the result part of the exit lines. */
const WCHAR *FormatBoolForLog(BOOL value);
