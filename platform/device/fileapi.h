/*
 * Device files: CreateFileW on a scanner's device-interface path, overlapped and
 * synchronous ReadFile, WriteFile and DeviceIoControl (the still-image controls of
 * usbscan.h), GetOverlappedResult and CancelIo. A handle is a kernel handle closed by
 * CloseHandle.
 *
 * Decisions:
 * - Names in the "\\.\" namespace are the USB tree's host controllers and hubs, with the
 *   hub I/O controls of usbioctl.h (platform/usb/usb_node_file.h).
 * - Only device-interface paths of present devices open (ASCII case ignored); any other
 *   name fails with ERROR_FILE_NOT_FOUND, and so does a device that is not present. The
 *   creation disposition must be OPEN_EXISTING (else ERROR_INVALID_PARAMETER); access,
 *   sharing, security and the other flags are accepted and not enforced. An endpoint kind
 *   that has no backend yet fails with ERROR_NOT_SUPPORTED.
 * - ReadFile is a bulk-in transfer, WriteFile a bulk-out one. A handle opened with
 *   FILE_FLAG_OVERLAPPED needs an OVERLAPPED (else ERROR_INVALID_PARAMETER); the call
 *   resets its event, answers TRUE when the transfer completed at once and FALSE with
 *   ERROR_IO_PENDING otherwise; completion stores the status and byte count, then sets the
 *   event. Without the flag the call waits for the transfer and needs the byte-count
 *   pointer. Offsets are ignored.
 * - OVERLAPPED.Internal holds STATUS_PENDING while the transfer runs, then 0, STATUS_CANCELLED
 *   for a cancelled one (GetOverlappedResult: ERROR_OPERATION_ABORTED) or NTSTATUS_FROM_WIN32
 *   of its error; InternalHigh the bytes transferred.
 * - CancelIo asks for the end of the transfers the calling thread started on the handle and
 *   returns at once, as on Windows: each completes later (usually at once), into its
 *   OVERLAPPED, its event and its buffer, so the caller waits for that completion (e.g.
 *   GetOverlappedResult with bWait TRUE) before either goes. Closing the last handle
 *   cancels every transfer of the file the same way and returns at once; the connection is
 *   closed once they have completed.
 * - GetOverlappedResult waits for the transfer itself (an OVERLAPPED without event works);
 *   with bWait FALSE a running transfer gives ERROR_IO_INCOMPLETE.
 *
 * Thread-safe.
 */
#pragma once

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define OPEN_EXISTING 3
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_FLAG_SESSION_AWARE 0x00800000
#define FILE_FLAG_OVERLAPPED 0x40000000

#define STATUS_PENDING 0x00000103u
#define STATUS_CANCELLED 0xC0000120u
#define NTSTATUS_FROM_WIN32(error) ((error) == 0 ? 0u : (0xC0070000u | ((error)&0xFFFFu)))

struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    union {
        struct {
            DWORD Offset;
            DWORD OffsetHigh;
        };
        PVOID Pointer;
    };
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED *;

#define HasOverlappedIoCompleted(lpOverlapped)                                                     \
    ((lpOverlapped)->Internal != static_cast<ULONG_PTR>(STATUS_PENDING))

extern "C" {
PLATFORM_API HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                HANDLE hTemplateFile);
PLATFORM_API BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                           LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
PLATFORM_API BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                            LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
PLATFORM_API BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer,
                                  DWORD nInBufferSize, LPVOID lpOutBuffer, DWORD nOutBufferSize,
                                  LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped);
PLATFORM_API BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                                      LPDWORD lpNumberOfBytesTransferred, BOOL bWait);
PLATFORM_API BOOL CancelIo(HANDLE hFile);
}
