/*
 * The file-mapping calls over mapping sections and the view table.
 */
#include "platform/memory/memoryapi.h"

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/base/lasterror.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/sync_object.h"
#include "platform/memory/mapped_views.h"
#include "platform/memory/mapping_section.h"

using platform::kernel::ObjectType;
using platform::memory::FileMappingObject;
using platform::memory::MappingSection;
using platform::memory::ViewAccess;

namespace {

/* The allocation granularity GetSystemInfo reports. */
constexpr uint64_t kGranularity = 0x10000;

// Joins the two halves of a Windows 64-bit argument: high 1 and low 0x10 give 0x100000010.
uint64_t joinWords(DWORD high, DWORD low)
{
    return static_cast<uint64_t>(high) << 32 | low;
}

// Sets the last error and answers a null handle, so each failure path of the handle calls is one
// return.
HANDLE fail(DWORD error)
{
    SetLastError(error);
    return nullptr;
}

// The handle's object takes a share of the section, and each view made from it takes another, so
// the section outlives whichever is closed first.
HANDLE insertMapping(std::shared_ptr<MappingSection> section)
{
    return platform::kernel::insertHandle(std::make_shared<FileMappingObject>(std::move(section)));
}

/* Opens or creates the named mapping and answers its handle, setting the last error as
 * Create and Open do. */
HANDLE openNamedMapping(LPCWSTR lpName, bool create, uint64_t size, bool writable)
{
    std::u16string name;
    if (const DWORD error = platform::kernel::parseObjectName(lpName, name))
        return fail(error);
    // CreateFileMappingW never passes an empty string here, so this is where an Open of an empty
    // name fails.
    if (name.empty())
        return fail(ERROR_INVALID_NAME);
    bool existed = false;
    DWORD error = 0;
    std::shared_ptr<MappingSection> section
        = MappingSection::openNamed(name, create, size, writable, existed, error);
    if (!section)
        return fail(error);
    // The last error is set only for a Create that got a handle; ERROR_ALREADY_EXISTS tells the
    // caller the size it passed was not used. An Open leaves the last error as it was.
    HANDLE handle = insertMapping(std::move(section));
    if (handle && create)
        SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// Same as fail, for the calls that answer a view address.
LPVOID fails(DWORD error)
{
    SetLastError(error);
    return nullptr;
}

} // namespace

HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect,
                          DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCWSTR lpName)
{
    if (hFile != INVALID_HANDLE_VALUE)
        return fail(ERROR_NOT_SUPPORTED);
    // SEC_COMMIT is dropped because the store is always committed; any other extra flag makes the
    // protection match none of the three and fail.
    const DWORD protection = flProtect & ~static_cast<DWORD>(SEC_COMMIT);
    if (protection != PAGE_READONLY && protection != PAGE_READWRITE && protection != PAGE_WRITECOPY)
        return fail(ERROR_INVALID_PARAMETER);
    const uint64_t size = joinWords(dwMaximumSizeHigh, dwMaximumSizeLow);
    if (size == 0)
        return fail(ERROR_INVALID_PARAMETER);
    // PAGE_WRITECOPY gives a section that is not writable, so its handle can make read or copy
    // views but not write views.
    const bool writable = protection == PAGE_READWRITE;
    // A null or empty name makes a mapping of this process alone.
    if (lpName && *lpName)
        return openNamedMapping(lpName, true, size, writable);
    DWORD error = 0;
    std::shared_ptr<MappingSection> section = MappingSection::createLocal(size, writable, error);
    if (!section)
        return fail(error);
    HANDLE handle = insertMapping(std::move(section));
    if (handle)
        SetLastError(ERROR_SUCCESS);
    return handle;
}

HANDLE OpenFileMappingW(DWORD dwDesiredAccess, BOOL, LPCWSTR lpName)
{
    if (!lpName)
        return fail(ERROR_INVALID_PARAMETER);
    // Asking for FILE_MAP_WRITE opens the store writable; FILE_MAP_ALL_ACCESS has that bit.
    // bInheritHandle is ignored.
    return openNamedMapping(lpName, false, 0, (dwDesiredAccess & FILE_MAP_WRITE) != 0);
}

LPVOID MapViewOfFileEx(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                       DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap, LPVOID lpBaseAddress)
{
    const auto mapping = platform::kernel::referenceHandleAs<FileMappingObject>(
        hFileMappingObject, ObjectType::FileMapping);
    if (!mapping)
        return nullptr;
    const std::shared_ptr<MappingSection> &section = mapping->section();
    ViewAccess access = ViewAccess::Read;
    // FILE_MAP_COPY counts only on its own: 0x5 (copy with read) has no write bit but has the read
    // bit, so it gives a read view.
    if (dwDesiredAccess == FILE_MAP_COPY)
        access = ViewAccess::Copy;
    else if (dwDesiredAccess & FILE_MAP_WRITE)
        access = ViewAccess::Write;
    else if (!(dwDesiredAccess & FILE_MAP_READ))
        return fails(ERROR_INVALID_PARAMETER);
    // Copy views are private, so they are allowed on a read-only section.
    if (access == ViewAccess::Write && !section->writable())
        return fails(ERROR_ACCESS_DENIED);

    const uint64_t offset = joinWords(dwFileOffsetHigh, dwFileOffsetLow);
    // An offset of 0x20000 passes; 0x1000 fails.
    if (offset % kGranularity != 0)
        return fails(ERROR_MAPPED_ALIGNMENT);
    if (reinterpret_cast<uintptr_t>(lpBaseAddress) % kGranularity != 0)
        return fails(ERROR_INVALID_ADDRESS);
    // Written as a subtraction so a large byte count cannot overflow: with size 0x30000 and offset
    // 0x20000, 0x10000 bytes pass and 0x10001 fail.
    if (offset >= section->size() || dwNumberOfBytesToMap > section->size() - offset)
        return fails(ERROR_ACCESS_DENIED);
    // Zero bytes maps the rest: size 0x30000 at offset 0x10000 gives 0x20000 bytes.
    const size_t length = dwNumberOfBytesToMap != 0 ? dwNumberOfBytesToMap
                                                    : static_cast<size_t>(section->size() - offset);
    DWORD error = 0;
    void *view = platform::memory::mapView(section, access, offset, length, lpBaseAddress, error);
    if (!view)
        return fails(error);
    return view;
}

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap)
{
    return MapViewOfFileEx(hFileMappingObject, dwDesiredAccess, dwFileOffsetHigh, dwFileOffsetLow,
                           dwNumberOfBytesToMap, nullptr);
}

BOOL UnmapViewOfFile(LPCVOID lpBaseAddress)
{
    // The address may be anywhere inside the view, not only its base.
    if (const DWORD error = platform::memory::unmapView(lpBaseAddress)) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL FlushViewOfFile(LPCVOID lpBaseAddress, SIZE_T dwNumberOfBytesToFlush)
{
    if (const DWORD error = platform::memory::flushView(lpBaseAddress, dwNumberOfBytesToFlush)) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL GetFileMappingOwnerUid(HANDLE hFileMappingObject, uid_t *lpOwnerUid)
{
    const auto mapping = platform::kernel::referenceHandleAs<FileMappingObject>(
        hFileMappingObject, ObjectType::FileMapping);
    if (!mapping)
        return FALSE;
    // The handle is checked before the pointer, so a bad handle fails even when the pointer is
    // also null.
    if (!lpOwnerUid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpOwnerUid = mapping->section()->owner();
    return TRUE;
}

// For a named mapping the size comes from the store file, so an opener learns the size its creator
// chose.
BOOL GetFileMappingSize(HANDLE hFileMappingObject, ULONGLONG *lpSize)
{
    const auto mapping = platform::kernel::referenceHandleAs<FileMappingObject>(
        hFileMappingObject, ObjectType::FileMapping);
    if (!mapping)
        return FALSE;
    if (!lpSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpSize = mapping->section()->size();
    return TRUE;
}
