/*
 * The VBuffer stand-in over the platform's named file mappings.
 *
 * Decisions: the whole mapping is mapped once, at Create or SetName, from offset 0, so views
 * need no alignment; Map checks its range against the mapping's size and answers a pointer
 * into that view. A view handed out dangles after the buffer is let go (Create, SetName or
 * the last Release), as a view of a closed section would.
 */
#include "peers/imaging/VBuffer.h"

#include <atomic>
#include <string>
#include <utility>

#include "platform/base/lasterror.h"
#include "platform/base/log.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/memory/memoryapi.h"
#include "platform/text/utf.h"

PLATFORM_LOG_CATEGORY(Buffer, "Peer.Imaging.VBuffer")

namespace imaging {

namespace {

constexpr int kNameAttempts = 64;

std::u16string text(BSTR value)
{
    return value ? std::u16string(value, SysStringLen(value)) : std::u16string();
}

HRESULT lastErrorResult()
{
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

/* The name of the next buffer this process makes: the namespace, the prefix, the process id
 * and a count. */
std::u16string uniqueName(const std::u16string &requested)
{
    static std::atomic<unsigned> count {0};
    const std::string suffix = "_" + std::to_string(GetCurrentProcessId()) + "_"
        + std::to_string(count.fetch_add(1, std::memory_order_relaxed) + 1);
    std::u16string name = requested.empty() ? std::u16string(u"VB") : requested;
    /* In the global namespace unless asked otherwise, so that a service of another session
     * (the HAL's) opens it by its name. */
    if (!name.starts_with(u"Global\\") && !name.starts_with(u"Local\\"))
        name.insert(0, u"Global\\");
    return name + platform::toUtf16(suffix);
}

} // namespace

VBuffer::~VBuffer()
{
    letGo();
}

HRESULT VBuffer::Create(ULONGLONG ullSize, BSTR strName)
{
    if (ullSize == 0)
        return E_INVALIDARG;
    /* A name of ours that is still held (by a process that opened a buffer this library made
     * before it was unloaded and loaded again) is never shared: the next count is tried. */
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::u16string name = uniqueName(text(strName));
        platform::UniqueKernelHandle mapping(CreateFileMappingW(
            INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(ullSize >> 32),
            static_cast<DWORD>(ullSize), name.c_str()));
        if (!mapping) {
            const HRESULT hr = lastErrorResult();
            PLOG(Buffer, Warn) << "cannot create " << platform::toUtf8(name) << " of " << ullSize
                               << " bytes: error " << GetLastError();
            return hr;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            std::lock_guard guard(lock_);
            return adopt(std::move(mapping), std::move(name));
        }
    }
    return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
}

HRESULT VBuffer::SetName(BSTR strName)
{
    std::u16string name = text(strName);
    platform::UniqueKernelHandle mapping(
        OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()));
    if (!mapping)
        return lastErrorResult();
    std::lock_guard guard(lock_);
    return adopt(std::move(mapping), std::move(name));
}

HRESULT VBuffer::adopt(platform::UniqueKernelHandle mapping, std::u16string name)
{
    ULONGLONG size = 0;
    if (!GetFileMappingSize(mapping.get(), &size))
        return lastErrorResult();
    auto *base = static_cast<BYTE *>(MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!base)
        return lastErrorResult();
    letGo();
    mapping_ = std::move(mapping);
    base_ = base;
    size_ = size;
    name_ = std::move(name);
    return S_OK;
}

void VBuffer::letGo()
{
    if (base_)
        UnmapViewOfFile(base_);
    base_ = nullptr;
    size_ = 0;
    mapping_.reset();
    name_.clear();
    views_.clear();
}

HRESULT VBuffer::GetName(BSTR *pstrName)
{
    if (!pstrName)
        return E_POINTER;
    std::lock_guard guard(lock_);
    *pstrName = nullptr;
    if (!base_)
        return E_UNEXPECTED;
    *pstrName = SysAllocStringLen(name_.data(), static_cast<UINT>(name_.size()));
    return *pstrName ? S_OK : E_OUTOFMEMORY;
}

HRESULT VBuffer::GetSize(ULONGLONG *pullSize)
{
    if (!pullSize)
        return E_POINTER;
    std::lock_guard guard(lock_);
    *pullSize = size_;
    return base_ ? S_OK : E_UNEXPECTED;
}

HRESULT VBuffer::Map(ULONGLONG ullOffset, ULONGLONG ullSize, BYTE **ppView)
{
    if (!ppView)
        return E_POINTER;
    *ppView = nullptr;
    std::lock_guard guard(lock_);
    if (!base_)
        return E_UNEXPECTED;
    if (ullSize == 0 || ullOffset > size_ || ullSize > size_ - ullOffset)
        return E_INVALIDARG;
    *ppView = base_ + ullOffset;
    views_.insert(*ppView);
    return S_OK;
}

HRESULT VBuffer::Unmap(BYTE *pView)
{
    std::lock_guard guard(lock_);
    const auto found = views_.find(pView);
    if (found == views_.end())
        return E_INVALIDARG;
    views_.erase(found);
    return S_OK;
}

} // namespace imaging
