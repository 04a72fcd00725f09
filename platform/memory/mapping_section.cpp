/*
 * Mapping stores: memory files for mappings of one process, files of the world's run/
 * folder for named ones (see mapping_section.h).
 *
 * Decisions: the store is committed with posix_fallocate when it is made, so that running
 * out of space fails the create rather than killing a later writer with SIGBUS. Store files
 * are opened with O_NOFOLLOW, so a link planted in their place is refused.
 */
#include "platform/memory/mapping_section.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <sys/mman.h>
#include <sys/stat.h>

#include "platform/base/lasterror.h"
#include "platform/base/log.h"
#include "platform/base/owner_only.h"
#include "platform/base/winerror.h"
#include "platform/kernel/state_lock.h"
#include "platform/world/world.h"

PLATFORM_LOG_CATEGORY(Memory, "Platform.Memory")

namespace platform::memory {

namespace {

/* A read-only mapping's store is marked by its mode, which every opener checks (the
 * superuser would pass the permission check itself). */
constexpr mode_t kReadOnlyStoreMode = kOwnerFileMode & ~S_IWUSR;

std::string storeFolder()
{
    return (world::runDir() / "mappings").string();
}

std::string storePath(uint32_t slot)
{
    return storeFolder() + '/' + std::to_string(slot);
}

/* Runs under the world lock, in whichever process saw the mapping's last holder go. */
void removeStore(uint32_t slot)
{
    if (::unlink(storePath(slot).c_str()) != 0 && errno != ENOENT) {
        PLOG(Memory, Warn) << "a mapping store cannot be removed: " << std::strerror(errno);
    }
}

struct FreedHookRegistration {
    FreedHookRegistration()
    {
        kernel::SharedSegment::setFreedHook(kernel::ObjectType::FileMapping, &removeStore);
    }
} g_freedHookRegistration;

DWORD commit(int fd, uint64_t size)
{
    if (size > static_cast<uint64_t>(INT64_MAX))
        return ERROR_NOT_ENOUGH_MEMORY;
    const int result = posix_fallocate(fd, 0, static_cast<off_t>(size));
    return result == 0 ? 0 : win32FromErrno(result, "commit of a mapping store");
}

/* A fresh store for the slot: whatever an earlier mapping of the slot left is replaced. */
UniqueFd createStore(uint32_t slot, uint64_t size, bool writable, DWORD &error)
{
    const std::string folder = storeFolder();
    if (!makeOwnerOnlyFolder(folder)) {
        error = win32FromErrno(errno, "creation of the mapping folder");
        return UniqueFd();
    }
    const std::string path = storePath(slot);
    ::unlink(path.c_str());
    UniqueFd fd = openOwnerOnly(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW,
                                writable ? kOwnerFileMode : kReadOnlyStoreMode);
    if (!fd) {
        error = win32FromErrno(errno, "creation of a mapping store");
        return fd;
    }
    error = commit(fd.get(), size);
    if (error != 0)
        fd.reset();
    return fd;
}

UniqueFd openStore(uint32_t slot, bool writable, DWORD &error)
{
    UniqueFd fd = openOwnerOnly(storePath(slot), (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW);
    if (!fd)
        error = win32FromErrno(errno, "open of a mapping store");
    return fd;
}

} // namespace

DWORD win32FromErrno(int error, const char *what)
{
    switch (error) {
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST:
        return ERROR_INVALID_ADDRESS;
    default:
        return kernel::win32FromErrno(error, what);
    }
}

MappingSection::MappingSection(UniqueFd fd, uint64_t size, bool writable, uid_t owner,
                               std::optional<kernel::SharedSegment::Entry> entry)
    : fd_(std::move(fd)), size_(size), writable_(writable), owner_(owner), entry_(entry)
{
}

MappingSection::~MappingSection()
{
    if (entry_) {
        kernel::StateLock lock(true);
        lock.segment()->release(*entry_);
    }
}

std::shared_ptr<MappingSection> MappingSection::createLocal(uint64_t size, bool writable,
                                                            DWORD &error)
{
    UniqueFd fd(memfd_create("file mapping", MFD_CLOEXEC));
    if (!fd) {
        error = win32FromErrno(errno, "creation of a mapping");
        return nullptr;
    }
    error = commit(fd.get(), size);
    if (error != 0)
        return nullptr;
    return std::make_shared<MappingSection>(std::move(fd), size, writable, geteuid(), std::nullopt);
}

std::shared_ptr<MappingSection> MappingSection::openNamed(std::u16string_view name, bool create,
                                                          uint64_t size, bool writable,
                                                          bool &existed, DWORD &error)
{
    kernel::SharedSegment *segment = kernel::SharedSegment::attach();
    if (!segment) {
        error = GetLastError();
        return nullptr;
    }
    kernel::SharedSegment::Entry entry {};
    UniqueFd fd;
    struct stat status {
    };
    {
        /* The store is made and opened under the world lock, so an opener never sees a
         * name without its store, nor a store of an earlier mapping of the slot. */
        kernel::StateLock lock(true);
        segment->sweep(lock);
        error = segment->openOrCreate(kernel::ObjectType::FileMapping, name, create,
                                      kernel::SyncState {}, entry, existed);
        if (error != 0)
            return nullptr;
        fd = existed ? openStore(entry.object, writable, error)
                     : createStore(entry.object, size, writable, error);
        if (fd && fstat(fd.get(), &status) != 0)
            error = win32FromErrno(errno, "status of a mapping store");
        else if (fd && writable && !(status.st_mode & S_IWUSR))
            error = ERROR_ACCESS_DENIED;
        if (error != 0) {
            segment->release(entry);
            return nullptr;
        }
    }
    return std::make_shared<MappingSection>(std::move(fd), static_cast<uint64_t>(status.st_size),
                                            writable, status.st_uid, entry);
}

} // namespace platform::memory
