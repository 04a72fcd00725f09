/*
 * The process handle table and the area's errno mapping.
 */
#include "platform/kernel/kernel_object.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/base/lasterror.h"
#include "platform/base/log.h"
#include "platform/base/winerror.h"
#include "platform/kernel/process_object.h"
#include "platform/kernel/thread_state.h"

PLATFORM_LOG_CATEGORY(Kernel, "Platform.Kernel")

namespace platform::kernel {

namespace {

const uintptr_t kCurrentProcess = static_cast<uintptr_t>(-1);
const uintptr_t kCurrentThread = static_cast<uintptr_t>(-2);

/* Role: the handles of this process, each holding a reference to its object. One per
 * process, never destroyed. Thread-safe: every member is guarded by mutex_, a leaf lock. */
class HandleTable
{
public:
    /* The lowest value free, as the Windows handle table gives them: a closed handle's
     * value names the next object. */
    HANDLE insert(std::shared_ptr<KernelObject> object)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        uintptr_t value = 0;
        if (free_.empty()) {
            next_ += 4;
            value = next_;
        } else {
            value = *free_.begin();
            free_.erase(free_.begin());
        }
        entries_.emplace(value, std::move(object));
        return reinterpret_cast<HANDLE>(value);
    }

    std::shared_ptr<KernelObject> find(uintptr_t value)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto it = entries_.find(value);
        return it == entries_.end() ? nullptr : it->second;
    }

    std::shared_ptr<KernelObject> remove(uintptr_t value)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto it = entries_.find(value);
        if (it == entries_.end())
            return nullptr;
        std::shared_ptr<KernelObject> object = std::move(it->second);
        entries_.erase(it);
        free_.insert(value);
        return object;
    }

private:
    std::mutex mutex_;
    uintptr_t next_ = 0; /* the highest value ever given */
    std::set<uintptr_t> free_; /* closed values below next_ */
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> entries_;
};

/* Never destroyed: thread ends and library destructors close handles until the end. */
HandleTable &handleTable()
{
    static HandleTable *table = new HandleTable();
    return *table;
}

} // namespace

HANDLE insertHandle(std::shared_ptr<KernelObject> object)
{
    return handleTable().insert(std::move(object));
}

std::shared_ptr<KernelObject> referenceHandle(HANDLE handle)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    std::shared_ptr<KernelObject> object;
    if (value == kCurrentProcess)
        object = currentProcessObject();
    else if (value == kCurrentThread)
        object = currentThreadState().object();
    else if (value != 0)
        object = handleTable().find(value);
    if (!object)
        setInvalidHandleError();
    return object;
}

std::shared_ptr<KernelObject> removeHandle(HANDLE handle)
{
    std::shared_ptr<KernelObject> object
        = handleTable().remove(reinterpret_cast<uintptr_t>(handle));
    if (!object)
        setInvalidHandleError();
    return object;
}

bool isPseudoHandle(HANDLE handle)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    return value == kCurrentProcess || value == kCurrentThread;
}

void setInvalidHandleError()
{
    SetLastError(ERROR_INVALID_HANDLE);
}

DWORD win32FromErrno(int error, const char *what)
{
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
    case EAGAIN:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    default:
        PLOG(Kernel, Error) << what << " failed: " << std::strerror(error);
        return ERROR_GEN_FAILURE;
    }
}

} // namespace platform::kernel
