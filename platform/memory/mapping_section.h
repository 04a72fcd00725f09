/*
 * The objects behind file-mapping handles: MappingSection is one opening of a mapping's
 * store by this process, FileMappingObject the handle's object over it.
 *
 * A named mapping is an entry of the world's table of names (so it shares the namespace and
 * the lifetime rules of named events) plus a store file, run/mappings/<slot>, made by the
 * creator under the world lock and removed by whichever process sees the entry go. Every
 * opening registers this process once more as a holder of the entry; the handle and each
 * view made through it share the opening, so the registration lasts while either does.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/memory/mapping_section.h is internal to libplatform"
#endif

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <sys/types.h>

#include "platform/base/unique_handle.h"
#include "platform/base/wintypes.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/shared_segment.h"

namespace platform::memory {

/* Role: one opening of a mapping's store: its file, size and access, and for a named
 * mapping this process's holder registration. Shared by the handle's object and the views
 * made through it. Immutable after creation; thread-safe. */
class MappingSection
{
public:
    /* A mapping of this process alone, of size bytes. nullptr with the Windows error. */
    static std::shared_ptr<MappingSection> createLocal(uint64_t size, bool writable, DWORD &error);
    /* Opens the named mapping, first creating it with size bytes when create is set and it
     * does not exist (existed tells). A read-only opening gets read-only views; a writable
     * opening of a mapping created read-only fails with ERROR_ACCESS_DENIED. nullptr with
     * the Windows error. */
    static std::shared_ptr<MappingSection> openNamed(std::u16string_view name, bool create,
                                                     uint64_t size, bool writable, bool &existed,
                                                     DWORD &error);

    MappingSection(UniqueFd fd, uint64_t size, bool writable, uid_t owner,
                   std::optional<kernel::SharedSegment::Entry> entry);
    ~MappingSection();
    MappingSection(const MappingSection &) = delete;
    MappingSection &operator=(const MappingSection &) = delete;

    int fd() const { return fd_.get(); }
    uint64_t size() const { return size_; }
    bool writable() const { return writable_; }
    uid_t owner() const { return owner_; }

private:
    const UniqueFd fd_;
    const uint64_t size_;
    const bool writable_;
    const uid_t owner_;
    const std::optional<kernel::SharedSegment::Entry> entry_;
};

/* Role: what a file-mapping handle names. Shared by its handles. Thread-safe. */
class FileMappingObject final : public kernel::KernelObject
{
public:
    explicit FileMappingObject(std::shared_ptr<MappingSection> section)
        : KernelObject(kernel::ObjectType::FileMapping), section_(std::move(section))
    {
    }

    const std::shared_ptr<MappingSection> &section() const { return section_; }

private:
    const std::shared_ptr<MappingSection> section_;
};

/* The area's errno-to-Windows mapping: a full store is out of memory, an address already
 * taken an invalid address, the rest as the kernel maps them. */
DWORD win32FromErrno(int error, const char *what);

} // namespace platform::memory
