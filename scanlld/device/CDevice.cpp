/*
 * CDevice: open and close, the overlapped transfer shared by reads, writes and I/O controls,
 * the completion wait, and the reopen after a lost connection.
 *
 * Decisions:
 * - Pointers and handles are logged with a pointer-size hexadecimal conversion ("0x%IX"), so
 *   a 64-bit address is not cut to its low half.
 * - Every failed attempt logs its failure line, whether the start failed or the wait did.
 * - A wait that fails for a reason other than the time-out keeps that wait's error in
 *   m_dwLastError, so the failure is never reported with error 0.
 * - An event that cannot be created fails the attempt with the creation's error.
 * - A failed wait cancels the transfer and waits for its completion before answering: a
 *   cancelled transfer still completes into the attempt's OVERLAPPED, event and buffer, which
 *   go as the attempt returns.
 */
#include "scanlld/device/CDevice.h"

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"

#include "foundation/util/WaitWithMessageLoop.h"

namespace {

const WCHAR *truthText(BOOL value)
{
    return value ? u"TRUE" : u"FALSE";
}

const WCHAR *directionText(DWORD direction)
{
    switch (direction) {
    case DEVICE_IO_READ:
        return u"Read";
    case DEVICE_IO_WRITE:
        return u"Write";
    default:
        return u"None";
    }
}

} // namespace

CDevice::CDevice() = default;

CDevice::~CDevice()
{
    /* The owner closes the device first; a handle left open stays the owner's to close. */
    static_cast<void>(m_hDevice.release());
}

void CDevice::SetUniqueName(const std::u16string &path)
{
    if (path == m_strUniqueName)
        return;
    LOG_INFO(u"SetUniqueName called with %s", path.c_str());
    m_strUniqueName = path;
    UniqueNameChanged();
}

std::u16string CDevice::GetUniqueName() const
{
    return m_strUniqueName;
}

void CDevice::SetTimeout(DWORD milliseconds)
{
    LOG_INFO(u"Timeout set to %d ms", milliseconds);
    m_dwTimeout = milliseconds;
}

bool CDevice::IsOpen() const
{
    return static_cast<bool>(m_hDevice);
}

BOOL CDevice::Open()
{
    LOG_INFO(u"Device Open Entered");
    if (!IsOpen()) {
        m_hDevice.reset(CreateFileW(
            m_strUniqueName.c_str(), GENERIC_READ | GENERIC_WRITE,
            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
            FILE_FLAG_OVERLAPPED | FILE_FLAG_SESSION_AWARE | FILE_ATTRIBUTE_SYSTEM, nullptr));
        if (!IsOpen()) {
            m_dwLastError = GetLastError();
            LOG_ERROR(u"Device Open failed.\nDevice %s.\nGetLastError = 0x%08X",
                      m_strUniqueName.c_str(), m_dwLastError);
        }
    }
    LOG_INFO(u"Device Open Exit Handle 0x%IX", m_hDevice.get());
    return IsOpen() ? TRUE : FALSE;
}

void CDevice::Close()
{
    LOG_INFO(u"Close Device called");
    if (!IsOpen())
        return;
    LOG_INFO(u"Closing Device Handle 0x%IX", m_hDevice.get());
    /* Closed handles read INVALID_HANDLE_VALUE, as CreateFile's failure leaves them. */
    m_hDevice.reset(INVALID_HANDLE_VALUE);
}

void CDevice::UniqueNameChanged()
{
    if (!IsOpen())
        return;
    LOG_INFO(u"UniqueNameChanged Entered, closing and re-opening device");
    Close();
    Open();
    LOG_INFO(u"UniqueNameChanged Exit");
}

DWORD CDevice::Read(LPVOID buffer, DWORD size, BOOL retry)
{
    LOG_INFO(u"Device Read Entered.");
    LOGDATA_INFO(u"Device Read Params: Bufffer = 0x%IX, Size = %d", buffer, size);
    DWORD bytes = 0;
    transfer(
        DEVICE_IO_READ, retry, u"Device Read failed, GetLastError = 0x%08X",
        [&](LPOVERLAPPED overlapped, LPDWORD read) {
            return ReadFile(m_hDevice.get(), buffer, size, read, overlapped);
        },
        bytes);
    LOG_INFO(u"Device Read Exit. Bytes Read %d", bytes);
    return bytes;
}

DWORD CDevice::Write(LPCVOID buffer, DWORD size, BOOL retry)
{
    LOG_INFO(u"Device Write Entered.");
    LOGDATA_INFO(u"Device Write Params: Buffer = 0x%IX, Size = %d", buffer, size);
    DWORD bytes = 0;
    transfer(
        DEVICE_IO_WRITE, retry, u"Device Write failed, GetLastError = 0x%08X",
        [&](LPOVERLAPPED overlapped, LPDWORD written) {
            return WriteFile(m_hDevice.get(), buffer, size, written, overlapped);
        },
        bytes);
    LOG_INFO(u"Device Write Exit. Bytes Written %d", bytes);
    return bytes;
}

BOOL CDevice::DeviceIoControl(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                              LPDWORD bytesReturned, BOOL retry)
{
    LOG_INFO(u"DeviceIoControl Entered.");
    LOGDATA_INFO(u"DeviceIoControl Params: CC=0x%X, InBuff=0x%IX, Size=%d, OutBuff=0x%IX, "
                 u"Size=%d, ptrBytesReturned 0x%IX",
                 code, in, inSize, out, outSize, bytesReturned);
    DWORD bytes = 0;
    const BOOL completed = transfer(
        out ? DEVICE_IO_READ : DEVICE_IO_WRITE, retry,
        u"DeviceIoControl failed, GetLastError = 0x%08X",
        [&](LPOVERLAPPED overlapped, LPDWORD returned) {
            return ::DeviceIoControl(m_hDevice.get(), code, in, inSize, out, outSize, returned,
                                     overlapped);
        },
        bytes);
    if (bytesReturned)
        *bytesReturned = bytes;
    LOG_INFO(u"DeviceIoControl Exit. Bytes Returned %d", bytesReturned ? *bytesReturned : 0);
    return completed;
}

BOOL CDevice::transfer(DWORD direction, BOOL retry, const WCHAR *failureFormat,
                       const StartIo &start, DWORD &bytes)
{
    for (DWORD retries = 0;; ++retries) {
        const BOOL completed = attempt(failureFormat, start, bytes);
        if (m_dwLastError == 0 || !retry)
            return completed;
        if (!IoErrorOccurred(m_dwLastError, retries, direction))
            return completed;
    }
}

BOOL CDevice::attempt(const WCHAR *failureFormat, const StartIo &start, DWORD &bytes)
{
    m_dwLastError = 0;
    bytes = 0;
    const platform::UniqueKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    BOOL completed = FALSE;
    if (!event) {
        m_dwLastError = GetLastError();
    } else {
        OVERLAPPED overlapped {};
        overlapped.hEvent = event.get();
        completed = start(&overlapped, &bytes);
        if (!completed) {
            const DWORD error = GetLastError();
            if (error == ERROR_IO_PENDING) {
                completed = WaitOverlappedResult(&overlapped, m_dwTimeout, &bytes);
                if (completed)
                    m_dwLastError = 0;
            } else {
                m_dwLastError = error;
            }
        }
    }
    if (!completed) {
        bytes = 0;
        LOG_ERROR(failureFormat, m_dwLastError);
    }
    return completed;
}

BOOL CDevice::WaitOverlappedResult(LPOVERLAPPED overlapped, DWORD timeout, LPDWORD bytes)
{
    LOG_INFO(u"WaitOverlappedResult Entered.");
    LOGDATA_INFO(u"WaitOverlappedResult Params: Timeout = %d ms, dwBytesXfer Pointer = 0x%IX",
                 timeout, bytes);
    const DWORD waited = WaitWithMessageLoop(overlapped->hEvent, timeout);
    const DWORD waitError = waited == WAIT_TIMEOUT ? WAIT_TIMEOUT : GetLastError();
    LOG_INFO(u"WaitObject result 0x%08X", waited);
    DWORD transferred = 0;
    BOOL completed = FALSE;
    if (waited != WAIT_OBJECT_0) {
        m_dwLastError = waitError;
        CancelAndCollect(overlapped);
    } else if (GetOverlappedResult(m_hDevice.get(), overlapped, bytes ? bytes : &transferred,
                                   FALSE)) {
        ResetEvent(overlapped->hEvent);
        completed = TRUE;
    } else {
        m_dwLastError = GetLastError();
        CancelAndCollect(overlapped);
    }
    LOG_INFO(u"WaitOverlappedResult Exit [%s]", truthText(completed));
    return completed;
}

void CDevice::CancelAndCollect(LPOVERLAPPED overlapped)
{
    CancelIo(m_hDevice.get());
    DWORD ignored = 0;
    GetOverlappedResult(m_hDevice.get(), overlapped, &ignored, TRUE);
}

BOOL CDevice::IoErrorOccurred(DWORD error, DWORD retry, DWORD direction)
{
    LOG_ERROR(u"IoErrorOccurred Entered");
    LOGDATA_ERROR(u"Params: Error = 0x%08X, Retry = %d, Direction = %s", error, retry,
                  directionText(direction));
    BOOL again = FALSE;
    if (retry == 0 && IsOpen()
        && (error == ERROR_ACCESS_DENIED || error == ERROR_DEVICE_NOT_CONNECTED)) {
        LOG_WARN(u"Attempting recovery from possible device disconnection");
        Close();
        again = Open();
        if (again)
            LOG_WARN(u"Recovered from device disconnection");
        else
            LOG_ERROR(u"Failed to recover from device disconnection");
    }
    LOG_ERROR(u"IoErrorOccurred Exit [%s]", truthText(again));
    return again;
}
