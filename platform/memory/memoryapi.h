/*
 * File mappings backed by the paging file: sections of shared memory, named in the world
 * or of this process alone, and the views that map them.
 *
 * Decisions where Linux and Windows differ:
 * - Only page-file backed mappings exist: hFile must be INVALID_HANDLE_VALUE (another file
 *   fails with ERROR_NOT_SUPPORTED), and the size words must give a size above 0
 *   (ERROR_INVALID_PARAMETER). The memory is committed when the mapping is made, so a full
 *   store fails the create with ERROR_NOT_ENOUGH_MEMORY instead of a later access.
 * - An empty name makes an unnamed mapping, as for events; Open of it fails with
 *   ERROR_INVALID_NAME.
 * - A named mapping shares the world's one namespace of named objects: Create of a name
 *   an event already has fails with ERROR_INVALID_HANDLE, Create of an existing mapping
 *   answers it (its size stays) with ERROR_ALREADY_EXISTS, Open of a missing name fails
 *   with ERROR_FILE_NOT_FOUND. It exists while some process holds a handle or a view on
 *   it; a process that ends, killed or not, lets go of both.
 * - The store of a named mapping is a file of the world's run/ folder, named after the
 *   mapping's slot in the table of names, never after its name; it is created 0600 (0400
 *   for PAGE_READONLY), so a mapping is open to its owner only. The
 *   owner is the user who created it (GetFileMappingOwnerUid).
 * - Access: PAGE_READONLY mappings and FILE_MAP_READ handles give read-only views; asking
 *   such a handle for FILE_MAP_WRITE fails with ERROR_ACCESS_DENIED. FILE_MAP_COPY gives a
 *   private copy-on-write view. Security attributes are accepted, not enforced.
 * - Views: offsets must be multiples of the allocation granularity (64 KiB, as
 *   GetSystemInfo says) or fail with ERROR_MAPPED_ALIGNMENT; a view that would reach past
 *   the end of the mapping fails with ERROR_ACCESS_DENIED; 0 bytes maps to the end. A base
 *   address for MapViewOfFileEx must be aligned the same way and free, else
 *   ERROR_INVALID_ADDRESS. UnmapViewOfFile and FlushViewOfFile take any address inside a
 *   view; an address in no view fails with ERROR_INVALID_ADDRESS.
 *
 * Thread-safe.
 */
#pragma once

#include <sys/types.h>

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"

#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define PAGE_WRITECOPY 0x08
#define SEC_COMMIT 0x08000000

#define FILE_MAP_COPY 0x0001
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F

extern "C" {
PLATFORM_API HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES lpFileMappingAttributes,
                                       DWORD flProtect, DWORD dwMaximumSizeHigh,
                                       DWORD dwMaximumSizeLow, LPCWSTR lpName);
PLATFORM_API HANDLE OpenFileMappingW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);

PLATFORM_API LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess,
                                  DWORD dwFileOffsetHigh, DWORD dwFileOffsetLow,
                                  SIZE_T dwNumberOfBytesToMap);
PLATFORM_API LPVOID MapViewOfFileEx(HANDLE hFileMappingObject, DWORD dwDesiredAccess,
                                    DWORD dwFileOffsetHigh, DWORD dwFileOffsetLow,
                                    SIZE_T dwNumberOfBytesToMap, LPVOID lpBaseAddress);
PLATFORM_API BOOL UnmapViewOfFile(LPCVOID lpBaseAddress);
/* 0 bytes flushes to the end of the view. */
PLATFORM_API BOOL FlushViewOfFile(LPCVOID lpBaseAddress, SIZE_T dwNumberOfBytesToFlush);

/* Not a Windows call: the user who created the mapping, so a service can check that a
 * mapping a client names is the client's own (compare with the caller's uid). FALSE with
 * ERROR_INVALID_HANDLE for a handle that is no file mapping. */
PLATFORM_API BOOL GetFileMappingOwnerUid(HANDLE hFileMappingObject, uid_t *lpOwnerUid);

/* Not a Windows call: the mapping's size in bytes, which a process that opened it by name
 * needs to map it whole and check offsets against. Fails as GetFileMappingOwnerUid does. */
PLATFORM_API BOOL GetFileMappingSize(HANDLE hFileMappingObject, ULONGLONG *lpSize);
}
