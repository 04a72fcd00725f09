/*
 * The process's table of views, ordered by address so any address inside a view finds it.
 *
 * Decisions: a view is taken out of the table before it is unmapped, and its opening is
 * released outside the table's lock (releasing a named mapping takes the world lock).
 * Until the unmap the range stays mapped, so no new view can land on it meanwhile.
 */
#include "platform/memory/mapped_views.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <unistd.h>
#include <utility>

#include <sys/mman.h>

#include "platform/base/winerror.h"

namespace platform::memory {

namespace {

struct View {
    size_t length;
    std::shared_ptr<MappingSection> section;
};

std::mutex g_viewsLock;
std::map<uintptr_t, View> g_views; /* by base address; guarded by g_viewsLock */

/* The view holding the address, or end(). Needs g_viewsLock. */
std::map<uintptr_t, View>::iterator findView(const void *address)
{
    const auto at = reinterpret_cast<uintptr_t>(address);
    auto found = g_views.upper_bound(at);
    if (found == g_views.begin())
        return g_views.end();
    --found;
    return at - found->first < found->second.length ? found : g_views.end();
}

} // namespace

void *mapView(std::shared_ptr<MappingSection> section, ViewAccess access, uint64_t offset,
              size_t length, void *base, DWORD &error)
{
    const int protection = access == ViewAccess::Read ? PROT_READ : PROT_READ | PROT_WRITE;
    int flags = access == ViewAccess::Copy ? MAP_PRIVATE : MAP_SHARED;
    if (base)
        flags |= MAP_FIXED_NOREPLACE;
    void *view = mmap(base, length, protection, flags, section->fd(), static_cast<off_t>(offset));
    if (view == MAP_FAILED) {
        error = win32FromErrno(errno, "mapping of a view");
        return nullptr;
    }
    if (base && view != base) {
        /* A kernel without MAP_FIXED_NOREPLACE takes it as a hint only. */
        munmap(view, length);
        error = ERROR_INVALID_ADDRESS;
        return nullptr;
    }
    std::lock_guard guard(g_viewsLock);
    g_views.emplace(reinterpret_cast<uintptr_t>(view), View {length, std::move(section)});
    return view;
}

DWORD unmapView(const void *address)
{
    View view;
    void *base = nullptr;
    {
        std::lock_guard guard(g_viewsLock);
        const auto found = findView(address);
        if (found == g_views.end())
            return ERROR_INVALID_ADDRESS;
        base = reinterpret_cast<void *>(found->first);
        view = std::move(found->second);
        g_views.erase(found);
    }
    munmap(base, view.length);
    return 0;
}

DWORD flushView(const void *address, size_t bytes)
{
    uintptr_t start = 0;
    size_t length = 0;
    {
        std::lock_guard guard(g_viewsLock);
        const auto found = findView(address);
        if (found == g_views.end())
            return ERROR_INVALID_ADDRESS;
        const auto at = reinterpret_cast<uintptr_t>(address);
        const size_t left = found->second.length - (at - found->first);
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        start = at - (at - found->first) % page;
        length = (bytes == 0 || bytes > left ? left : bytes) + (at - start);
    }
    /* The view cannot go meanwhile without its owner's unmap racing its own flush. */
    if (msync(reinterpret_cast<void *>(start), length, MS_SYNC) != 0)
        return win32FromErrno(errno, "flush of a view");
    return 0;
}

} // namespace platform::memory
