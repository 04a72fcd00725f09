/*
 * CDevice: the driver's handle on one device file, with overlapped reads, writes and device
 * I/O controls under a time-out and recovery from a lost connection.
 *
 * Decisions:
 * - The members are public: the transport reads m_dwLastError and m_dwTimeout directly.
 * - Copying is forbidden: the object owns its handle, and only Close() releases it (the
 *   destructor never closes; the owner closes the device first).
 * - Each transfer attempt waits on its own event; a wait that does not end with the event
 *   signalled cancels the handle's pending I/O and waits for the cancelled transfer's
 *   completion before the attempt's buffers are given up.
 */
#pragma once

#include <functional>
#include <string>

#include "platform/base/wintypes.h"
#include "platform/device/fileapi.h"
#include "platform/kernel/handleapi.h"

#include "foundation/logging/LogBlock.h"

/* Data directions of the retry rule. */
enum DeviceIoDirection : DWORD {
    DEVICE_IO_NONE = 0,
    DEVICE_IO_READ = 1,
    DEVICE_IO_WRITE = 2,
};

/*
 * One device-interface path and, while open, its overlapped file handle. Owns the handle.
 * No lock of its own: one thread at a time (the transport serialises its users).
 */
class CDevice
{
    DECLARE_LOG_BLOCK(u"Device Driver");

public:
    CDevice();
    virtual ~CDevice();
    CDevice(const CDevice &) = delete;
    CDevice &operator=(const CDevice &) = delete;

    /* Stores a differing path and calls UniqueNameChanged(); an equal path changes nothing. */
    void SetUniqueName(const std::u16string &path);
    std::u16string GetUniqueName() const;
    /* Logs "Timeout set to %d ms" and sets m_dwTimeout. */
    void SetTimeout(DWORD milliseconds);
    bool IsOpen() const;

    /* One overlapped control; TRUE when it completed. Retries through IoErrorOccurred when
     * retry is set (direction read with an output buffer, else write). */
    virtual BOOL DeviceIoControl(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                 LPDWORD bytesReturned, BOOL retry);
    /* One overlapped read or write; the bytes moved, 0 after a failure or time-out. */
    virtual DWORD Read(LPVOID buffer, DWORD size, BOOL retry);
    virtual DWORD Write(LPCVOID buffer, DWORD size, BOOL retry);
    /* Opens the stored path unless open; TRUE when open afterwards. */
    virtual BOOL Open();
    virtual void Close();
    /* Closes and reopens an open device; a closed one stays closed. */
    virtual void UniqueNameChanged();
    /* After a failed attempt that allowed retries: TRUE means try again. retry counts from 0;
     * direction is a DeviceIoDirection. */
    virtual BOOL IoErrorOccurred(DWORD error, DWORD retry, DWORD direction);

    /* Completes one pending operation within timeout; on any failure the handle's I/O is
     * cancelled, its completion collected, and FALSE answered (m_dwLastError 258 after a
     * time-out). */
    BOOL WaitOverlappedResult(LPOVERLAPPED overlapped, DWORD timeout, LPDWORD bytes);

    /* The time-out after construction and after a drain. */
    static constexpr DWORD DEFAULT_TIMEOUT = 10000;

    std::u16string m_strUniqueName;
    platform::UniqueKernelHandle m_hDevice {INVALID_HANDLE_VALUE};
    DWORD m_dwTimeout = DEFAULT_TIMEOUT;
    DWORD m_dwLastError = 0;

private:
    /* Starts one attempt on the handle: the platform call with this overlapped record and
     * byte count. */
    using StartIo = std::function<BOOL(LPOVERLAPPED overlapped, LPDWORD bytes)>;

    /* The attempts of one transfer; TRUE when the last one completed, its bytes in bytes. */
    BOOL transfer(DWORD direction, BOOL retry, const WCHAR *failureFormat, const StartIo &start,
                  DWORD &bytes);
    /* Cancels the handle's I/O and waits until the transfer has completed into overlapped. */
    void CancelAndCollect(LPOVERLAPPED overlapped);
    /* One attempt: start, then wait when it pends. */
    BOOL attempt(const WCHAR *failureFormat, const StartIo &start, DWORD &bytes);
};
