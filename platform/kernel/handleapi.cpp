/*
 * CloseHandle and DuplicateHandle over the process handle table.
 */
#include "platform/kernel/handleapi.h"

#include <memory>
#include <unistd.h>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/process_object.h"

namespace {

/* DuplicateHandle reaches this process only: answers 0 or the Windows error. */
DWORD checkOwnProcess(HANDLE process)
{
    const auto object = platform::kernel::referenceHandleAs<platform::kernel::ProcessObject>(
        process, platform::kernel::ObjectType::Process);
    if (!object)
        return ERROR_INVALID_HANDLE;
    return object->state()->pid() == getpid() ? 0 : ERROR_NOT_SUPPORTED;
}

} // namespace

BOOL CloseHandle(HANDLE hObject)
{
    if (platform::kernel::isPseudoHandle(hObject))
        return TRUE;
    /* The object goes here, outside every lock, when this was its last reference. */
    return platform::kernel::removeHandle(hObject) != nullptr;
}

BOOL DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                     LPHANDLE lpTargetHandle, DWORD, BOOL, DWORD dwOptions)
{
    DWORD error = checkOwnProcess(hSourceProcessHandle);
    if (error == 0)
        error = checkOwnProcess(hTargetProcessHandle);
    if (error != 0) {
        SetLastError(error);
        return FALSE;
    }
    std::shared_ptr<platform::kernel::KernelObject> object
        = platform::kernel::referenceHandle(hSourceHandle);
    if (!object)
        return FALSE;
    if (dwOptions & DUPLICATE_CLOSE_SOURCE)
        CloseHandle(hSourceHandle);
    if (lpTargetHandle)
        *lpTargetHandle = platform::kernel::insertHandle(std::move(object));
    return TRUE;
}
