/*
 * CSorrelInterface: the process-wide command lock, the transport of both generations with
 * its automatic sense, the classification of device errors, and the device binding.
 *
 * Decisions:
 * - The status byte is taken, and evaluated, only when the whole status arrived; a failed or
 *   short status phase leaves m_byStatus as it was and never leads to an automatic sense.
 * - The automatic sense keeps the failed command's data-phase count: m_dwDataTransferred is
 *   back at that count after the sense, and the sense record's bytes 8-11 hold it.
 * - A command without a bound USB device fails at once with LLD_ERR_CANNOT_CONNECT, and a CDB
 *   that is missing or longer than 12 bytes with SR_ERR_WRONG_PARAMETER; nothing is sent.
 * - SetDevice clears the inquiry record before each INQUIRY, also before the second one.
 */
#include "scanlld/sorrel/CSorrelInterface.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/device/usbscan.h"

#include "scanlld/sorrel/SorrelByteOrder.h"

namespace {

/* Every command of every interface of the process; re-entrant for the automatic sense. */
std::recursive_mutex g_csSorrelCommands;

constexpr DWORD kNewCommandLength = 12;
constexpr DWORD kClassicCommandLength = 10;
constexpr DWORD kNewStatusLength = 3;
constexpr DWORD kClassicStatusLength = 1;
/* The 16-bit qualifier and the 24-bit length of the classic READ and SEND, the 16-bit data
 * type and the 32-bit length of the New ones. */
constexpr size_t kClassicQualifierByte = 4;
constexpr size_t kClassicTransferLengthByte = 6;
constexpr size_t kNewDataTypeByte = 3;
constexpr size_t kNewTransferLengthByte = 7;
constexpr BYTE kCheckCondition = 2;
/* The vendor request that carries a New CDB. */
constexpr UCHAR kCommandRequest = 4;
constexpr UCHAR kVendorHostToDevice = 0x40;

} // namespace

int CSorrelInterface::TranslateDeviceError() const
{
    if (!m_pUSBDevice)
        return LLD_ERR_CANNOT_CONNECT;
    return ClassifyDeviceError(m_pUSBDevice->m_dwLastError, m_pUSBDevice->IsOpen());
}

void CSorrelInterface::refuseCommand()
{
    m_SenseData.clear();
    m_dwDataTransferred = 0;
    m_nLastError = SR_ERR_WRONG_PARAMETER;
}

BOOL CSorrelInterface::classicTransfer(BYTE opcode, BYTE dataType, WORD qualifier, BYTE *buffer,
                                       DWORD length, DWORD direction)
{
    if (length >= kClassicTransferLimit) {
        LOG_ERROR(u"Transfer length %u does not fit the command", length);
        refuseCommand();
        return FALSE;
    }
    BYTE cdb[kClassicCommandLength] = {opcode, 0, dataType};
    putBE16(cdb + kClassicQualifierByte, qualifier);
    cdb[kClassicTransferLengthByte] = static_cast<BYTE>(length >> 16);
    putBE16(cdb + kClassicTransferLengthByte + 1, static_cast<WORD>(length));
    return DoSCSICommand(cdb, sizeof cdb, buffer, length, direction);
}

BOOL CSorrelInterface::newTransfer(BYTE opcode, WORD dataType, BYTE *buffer, DWORD length,
                                   DWORD direction)
{
    BYTE cdb[kNewCommandLength] = {opcode};
    putBE16(cdb + kNewDataTypeByte, dataType);
    putBE32(cdb + kNewTransferLengthByte, length);
    return DoSCSICommand(cdb, sizeof cdb, buffer, length, direction);
}

std::recursive_mutex &CSorrelInterface::CommandLock()
{
    return g_csSorrelCommands;
}

BOOL CSorrelInterface::TransportCommand(const BYTE *cdb, DWORD cdbLength, BYTE *data,
                                        DWORD dataLength, DWORD direction)
{
    std::lock_guard lock(g_csSorrelCommands);

    if ((!data || dataLength == 0) && direction != SR_DIR_NONE) {
        LOG_WARN(u"Detected no data condition and incorrect direction flag, correcting");
        direction = SR_DIR_NONE;
    }
    std::memset(m_abyCommand, 0, sizeof m_abyCommand);
    if (cdb && cdbLength <= sizeof m_abyCommand)
        std::memcpy(m_abyCommand, cdb, cdbLength);
    if (!m_bInSense) {
        m_SenseData.clear();
        m_nLastError = 0;
    }
    m_dwDataTransferred = 0;

    BOOL result = FALSE;
    bool statusArrived = false;
    if (!cdb || cdbLength == 0 || cdbLength > sizeof m_abyCommand) {
        m_nLastError = SR_ERR_WRONG_PARAMETER;
    } else if (!m_pUSBDevice) {
        m_nLastError = LLD_ERR_CANNOT_CONNECT;
    } else {
        m_pUSBDevice->SetTimeout(m_bEngineSilent ? std::min(m_dwTimeout, kSilentEngineTimeout)
                                                 : m_dwTimeout);
        result = runPhases(data, dataLength, direction, statusArrived);
        if (statusArrived)
            m_bEngineSilent = false;
    }

    if (statusArrived && m_byStatus == kCheckCondition) {
        LOG_WARN(u"Received a check condition status byte.");
        if (!m_bInSense) {
            runAutomaticSense();
            result = FALSE;
        }
    } else if (statusArrived) {
        LOG_INFO(u"Status Byte: %02X", unsigned {m_byStatus});
    }

    if (!result && m_nLastError != SR_ERR_NO_SENSE)
        LOG_ERROR(u"Calling GetLastError(): %s", GetSorrelErrorString(m_nLastError));
    return result;
}

void CSorrelInterface::EndSilence()
{
    m_bEngineSilent = false;
}

int CSorrelInterface::PhaseFailure()
{
    const int error = TranslateDeviceError();
    if (error == LLD_ERR_TIMEOUT) {
        m_bEngineSilent = true;
        m_pUSBDevice->SetTimeout(std::min(m_dwTimeout, kSilentEngineTimeout));
    }
    return error;
}

BOOL CSorrelInterface::runPhases(BYTE *data, DWORD dataLength, DWORD direction, bool &statusArrived)
{
    if (!sendCommandPhase()) {
        m_nLastError = PhaseFailure();
        LOG_ERROR(u"Detected Write Command Phase failure");
        m_pUSBDevice->CancelPipeIo(WRITE_DATA_PIPE);
        return FALSE;
    }

    if (direction == SR_DIR_WRITE) {
        const DWORD written = m_pUSBDevice->Write(data, dataLength, FALSE);
        if (written != dataLength) {
            m_nLastError = PhaseFailure();
            LOG_ERROR(u"Detected Write Data Phase failure");
            resetDataPipes(WRITE_DATA_PIPE, READ_DATA_PIPE);
            return FALSE;
        }
        m_dwDataTransferred = written;
        LOG_INFO(u"Actual bytes transferred = %d", written);
    } else if (direction == SR_DIR_READ) {
        const DWORD received = m_pUSBDevice->Read(data, dataLength, FALSE);
        if (received == 0) {
            m_nLastError = PhaseFailure();
            LOG_ERROR(u"Detected Read Data Phase failure");
            resetDataPipes(READ_DATA_PIPE, WRITE_DATA_PIPE);
            /* The resets may have revealed that the device is gone. */
            if (m_nLastError == SR_ERR_UNKNOWN)
                m_nLastError = TranslateDeviceError();
            return FALSE;
        }
        m_dwDataTransferred = received;
        LOG_INFO(u"Actual bytes transferred = %d", received);
    }

    const DWORD statusLength = m_bNewProtocol ? kNewStatusLength : kClassicStatusLength;
    BYTE status[kNewStatusLength] {};
    if (m_pUSBDevice->Read(status, statusLength, FALSE) != statusLength) {
        m_nLastError = PhaseFailure();
        LOG_ERROR(u"Detected Read Status Phase failure");
        resetDataPipes(READ_DATA_PIPE, WRITE_DATA_PIPE);
        return FALSE;
    }
    m_byStatus = status[statusLength - 1];
    statusArrived = true;
    return TRUE;
}

BOOL CSorrelInterface::sendCommandPhase()
{
    if (!m_bNewProtocol)
        return m_pUSBDevice->Write(m_abyCommand, kClassicCommandLength, TRUE)
            == kClassicCommandLength;

    if ((m_pUSBDevice->_getFeatureFlag() & LOG_ENTRY_INFO) && m_pUSBDevice->GetLogObject())
        m_pUSBDevice->_LogFmtInfo(u"Executing Send USB Request");
    IO_BLOCK_EX request {};
    request.uOffset = 0;
    request.uLength = kNewCommandLength;
    request.pbyData = m_abyCommand;
    request.uIndex = 0;
    request.bRequest = kCommandRequest;
    request.bmRequestType = kVendorHostToDevice;
    request.fTransferDirectionIn = 0;
    DWORD returned = 0;
    return m_pUSBDevice->DeviceIoControl(IOCTL_SEND_USB_REQUEST, &request, sizeof request,
                                         m_abyCommand, kNewCommandLength, &returned, FALSE);
}

void CSorrelInterface::resetDataPipes(DWORD first, DWORD second)
{
    for (DWORD pipe : {first, second}) {
        m_pUSBDevice->CancelPipeIo(pipe);
        m_pUSBDevice->ResetPipe(pipe);
    }
}

void CSorrelInterface::runAutomaticSense()
{
    const DWORD moved = m_dwDataTransferred;
    m_bInSense = 1;
    const BOOL sensed
        = m_bNewProtocol ? RequestSenseNew(m_SenseData, TRUE) : RequestSense(m_SenseData);
    if (sensed)
        m_nLastError = MapSenseToError(m_SenseData);
    m_SenseData.set(SorrelSenseData::CommandInfo, moved);
    m_dwDataTransferred = moved;
    m_bInSense = 0;
    m_byStatus = kCheckCondition;
}

BOOL CSorrelInterface::SetDevice(CDevice *device, const SorrelInq *cachedInquiry, DWORD timeout)
{
    if (!SetDeviceByType(device, SR_DEVICE_USB))
        return FALSE;
    if (cachedInquiry) {
        m_SorrelInq = *cachedInquiry;
        return TRUE;
    }
    if (timeout != 0) {
        CommandTimeoutScope first(*this, timeout);
        TestUnitReadyAuto();
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_SorrelInq.clear();
        InquiryAuto(m_SorrelInq);
        if (m_SorrelInq.get(SorrelInq::ProductQualifier) == SorrelInq::kScannerType)
            return TRUE;
    }
    return FALSE;
}
