/*
 * CScannerBase: the device binding and one command with its dumps on the data channel.
 *
 * Decisions:
 * - The dump after a read shows the buffer's length and its first bytes, as the dump before it
 *   does; the count that really arrived is the transport's business.
 * - A direction other than read or write is dumped as "(No Data)", as the transport treats it.
 */
#include "scanlld/sorrel/CScannerBase.h"

#include <algorithm>

#include "platform/text/wformat.h"

#include "scanlld/sorrel/SorrelRecord.h"

namespace {

// Caps the bytes shown per dump, so a 12-byte CDB shows its first ten bytes followed by " (...)".
constexpr size_t kLoggedBytes = 10;

// Only SR_DIR_READ and SR_DIR_WRITE get their own labels; SR_DIR_NONE and any unknown value share
// "(No Data)".
const WCHAR *directionText(DWORD direction)
{
    switch (direction) {
    case SR_DIR_READ:
        return u"(Read Data)\n";
    case SR_DIR_WRITE:
        return u"(Write Data)\n";
    default:
        return u"(No Data)\n";
    }
}

std::u16string commandLine(const BYTE *cdb, DWORD cdbLength)
{
    return platform::formatWide(u"Cmd [%d]: ", cdbLength) + FormatBytesForLog(cdb, cdbLength)
        + u"\n";
}

// Data bytes are shown only for a write with a non-null buffer and a nonzero length, because a
// read buffer holds nothing yet before the command.
std::u16string dumpBefore(const BYTE *cdb, DWORD cdbLength, const BYTE *data, DWORD dataLength,
                          DWORD direction)
{
    std::u16string text = u"Before Sending Command:\n";
    text += directionText(direction);
    text += commandLine(cdb, cdbLength);
    if (direction == SR_DIR_WRITE && data && dataLength) {
        text += platform::formatWide(u"Data [%d]:", dataLength);
        text += FormatBytesForLog(data, dataLength);
        text += u"\n";
    }
    return text;
}

// Called only after a successful read into a non-empty buffer; unlike dumpBefore, the text ends
// without a trailing newline.
std::u16string dumpAfterRead(const BYTE *cdb, DWORD cdbLength, const BYTE *data, DWORD dataLength)
{
    std::u16string text = u"After Sending Command:\n";
    text += directionText(SR_DIR_READ);
    text += commandLine(cdb, cdbLength);
    text += platform::formatWide(u"Data [%d]: ", dataLength);
    text += FormatBytesForLog(data, dataLength);
    return text;
}

} // namespace

std::u16string FormatBytesForLog(const BYTE *bytes, size_t length)
{
    // A null buffer yields an empty string, so a null CDB still produces a "Cmd [n]: " line with
    // no bytes after it.
    if (!bytes)
        return {};
    std::u16string text = FormatRecordBytes(bytes, std::min(length, kLoggedBytes));
    if (length > kLoggedBytes)
        text += u" (...)";
    return text;
}

const WCHAR *FormatBoolForLog(BOOL value)
{
    return value ? u"TRUE" : u"FALSE";
}

BOOL CScannerBase::SetDeviceByType(CDevice *device, DWORD type)
{
    // Both pointers are cleared first, so a failed or unknown-type call leaves nothing bound, and
    // at most one binding holds at a time.
    m_pUSBDevice = nullptr;
    m_pSCSIDevice = nullptr;
    switch (type) {
    case SR_DEVICE_USB:
        // dynamic_cast gives null when the device is not a CUSBDevice, and that null becomes the
        // FALSE result.
        m_pUSBDevice = dynamic_cast<CUSBDevice *>(device);
        return m_pUSBDevice != nullptr;
    case SR_DEVICE_SCSI:
        m_pSCSIDevice = dynamic_cast<CSCSIDevice *>(device);
        return m_pSCSIDevice != nullptr;
    default:
        LOG_ERROR(u"Attempt to set an incompatible device object failed.");
        return FALSE;
    }
}

// Logs under the DoSCSICommand name and fails without touching the buffers; CSorrelInterface
// overrides this with the real transport.
BOOL CScannerBase::TransportCommand(const BYTE *, DWORD, BYTE *, DWORD, DWORD)
{
    LOG_INFO(u"DoSCSICommand Entered.");
    LOG_INFO(u"DoSCSICommand Exit. [%s]", FormatBoolForLog(FALSE));
    return FALSE;
}

BOOL CScannerBase::DoSCSICommand(const BYTE *cdb, DWORD cdbLength, BYTE *data, DWORD dataLength,
                                 DWORD direction)
{
    LOG_INFO(u"DoSCSICommand Entered.");
    LOGDATA_INFO(u"%s", dumpBefore(cdb, cdbLength, data, dataLength, direction).c_str());

    // A bound SCSI device short-circuits to FALSE without any transport call; otherwise the
    // virtual transport runs even when no USB device is bound.
    const BOOL result
        = m_pSCSIDevice ? FALSE : TransportCommand(cdb, cdbLength, data, dataLength, direction);

    // The after-dump needs success, the read direction and a non-empty buffer, so writes and
    // failed reads log only the exit line.
    if (result && direction == SR_DIR_READ && data && dataLength)
        LOGDATA_INFO(u"%s", dumpAfterRead(cdb, cdbLength, data, dataLength).c_str());
    LOG_INFO(u"DoSCSICommand Exit. [%s]", FormatBoolForLog(result));
    return result;
}
