/*
 * The synchronisation API over SyncObject and the wait loop; sleeping, tick counts and
 * critical sections.
 */
#include "platform/kernel/synchapi.h"

#include <chrono>
#include <memory>
#include <string_view>
#include <thread>
#include <time.h>

#include "platform/base/lasterror.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/state_lock.h"
#include "platform/kernel/sync_object.h"
#include "platform/kernel/thread_state.h"

using platform::kernel::ObjectType;
using platform::kernel::SyncObject;
using platform::kernel::SyncState;

namespace {

/* Create (or open, when create is false) an object, named or not, and hand out a handle.
 * The last error follows the Windows rules of the Create and Open functions. */
HANDLE makeObject(ObjectType type, const WCHAR *name, bool create, const SyncState &initial)
{
    // parseObjectName leaves inWorld empty both for an empty name and for one that is only a
    // prefix's remainder of nothing, while a name longer than MAX_PATH or a bare prefix fails here
    // before any object exists.
    std::u16string inWorld;
    if (DWORD error = platform::kernel::parseObjectName(name, inWorld)) {
        SetLastError(error);
        return nullptr;
    }
    std::shared_ptr<SyncObject> object;
    bool existed = false;
    // An empty world name means an unnamed object: Create makes one of this process alone, while
    // Open has nothing to look up and fails with ERROR_INVALID_NAME.
    if (inWorld.empty()) {
        if (!create) {
            SetLastError(ERROR_INVALID_NAME);
            return nullptr;
        }
        object = std::make_shared<SyncObject>(type, initial);
    } else {
        DWORD error = 0;
        // openNamed attaches the world segment and opens or creates under the world lock; on
        // failure it hands back the Windows error, which becomes the last error here.
        object = SyncObject::openNamed(type, inWorld, create, initial, existed, error);
        if (!object) {
            SetLastError(error);
            return nullptr;
        }
    }
    // The caller is registered as owner only when this call made the mutex with an owner in its
    // state: CreateMutexW(nullptr, TRUE, name) on a name already there gives existed true and
    // owned false, so the caller owns nothing. Registering lets the thread's end abandon the
    // mutex.
    const bool owned = type == ObjectType::Mutex && !existed && initial.ownerPid != 0;
    if (owned)
        platform::kernel::currentThreadState().mutexTaken(object);
    HANDLE handle = platform::kernel::insertHandle(std::move(object));
    // Only the Create functions set the last error on success; an Open that succeeds leaves it as
    // it was.
    if (create)
        SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE openObject(ObjectType type, const WCHAR *name)
{
    // A NULL name is refused here, before parseObjectName reads it.
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return makeObject(type, name, false, SyncState {});
}

// The callers answer FALSE on a null result without setting the last error themselves.
std::shared_ptr<SyncObject> syncObject(HANDLE handle, ObjectType type)
{
    return platform::kernel::referenceHandleAs<SyncObject>(handle, type);
}

BOOL answer(DWORD error)
{
    if (error != 0) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

// The BOOL arguments narrow to bool, so any nonzero value gives signaled 1 and a manual-reset
// event.
SyncState eventState(bool manualReset, bool initialState)
{
    SyncState state {};
    state.manualReset = manualReset;
    state.signaled = initialState;
    return state;
}

} // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName)
{
    return makeObject(ObjectType::Event, lpName, true, eventState(bManualReset, bInitialState));
}

HANDLE CreateEventExW(LPSECURITY_ATTRIBUTES, LPCWSTR lpName, DWORD dwFlags, DWORD)
{
    // A bit outside the two known flags fails, e.g. dwFlags 0x4; the masked values convert to
    // bool, so flags 0x3 give a manual-reset event that starts signaled.
    if (dwFlags & ~static_cast<DWORD>(CREATE_EVENT_MANUAL_RESET | CREATE_EVENT_INITIAL_SET)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return makeObject(
        ObjectType::Event, lpName, true,
        eventState(dwFlags & CREATE_EVENT_MANUAL_RESET, dwFlags & CREATE_EVENT_INITIAL_SET));
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR lpName)
{
    return openObject(ObjectType::Event, lpName);
}

BOOL SetEvent(HANDLE hEvent)
{
    const std::shared_ptr<SyncObject> event = syncObject(hEvent, ObjectType::Event);
    return event ? answer(event->setEvent()) : FALSE;
}

BOOL ResetEvent(HANDLE hEvent)
{
    const std::shared_ptr<SyncObject> event = syncObject(hEvent, ObjectType::Event);
    return event ? answer(event->resetEvent()) : FALSE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount,
                        LPCWSTR lpName)
{
    // These checks come before the name is looked up, so a maximum of 0 or an initial count of 5
    // with maximum 3 fails with ERROR_INVALID_PARAMETER even when the named semaphore already
    // exists.
    if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SyncState state {};
    state.count = lInitialCount;
    state.maximum = lMaximumCount;
    return makeObject(ObjectType::Semaphore, lpName, true, state);
}

HANDLE OpenSemaphoreW(DWORD, BOOL, LPCWSTR lpName)
{
    return openObject(ObjectType::Semaphore, lpName);
}

BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount)
{
    const std::shared_ptr<SyncObject> semaphore = syncObject(hSemaphore, ObjectType::Semaphore);
    return semaphore ? answer(semaphore->releaseSemaphore(lReleaseCount, lpPreviousCount)) : FALSE;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName)
{
    // With bInitialOwner the state names the calling thread as owner with recursion 1; makeObject
    // records the ownership only when the object is new.
    return makeObject(ObjectType::Mutex, lpName, true,
                      bInitialOwner ? SyncObject::ownedByCaller() : SyncState {});
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR lpName)
{
    return openObject(ObjectType::Mutex, lpName);
}

BOOL ReleaseMutex(HANDLE hMutex)
{
    const std::shared_ptr<SyncObject> mutex = syncObject(hMutex, ObjectType::Mutex);
    return mutex ? answer(mutex->releaseMutex()) : FALSE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    // A single handle passes count 1, which the range check of WaitForMultipleObjects would accept
    // anyway.
    return platform::kernel::waitForHandles(1, &hHandle, false, dwMilliseconds, nullptr);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE *lpHandles, BOOL bWaitAll,
                             DWORD dwMilliseconds)
{
    // waitForHandles leaves the count to its caller, so 0 and anything above 64 are refused here.
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    return platform::kernel::waitForHandles(nCount, lpHandles, bWaitAll, dwMilliseconds, nullptr);
}

void Sleep(DWORD dwMilliseconds)
{
    // An infinite sleep never returns; it sleeps in day-long steps forever.
    if (dwMilliseconds == INFINITE) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    }
    // A zero time-out only gives up the rest of the time slice.
    if (dwMilliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

DWORD SleepEx(DWORD dwMilliseconds, BOOL)
{
    Sleep(dwMilliseconds);
    return 0;
}

// CLOCK_MONOTONIC does not jump with changes to the wall clock; tv_sec 12 and tv_nsec 345678901
// give 12345 milliseconds.
ULONGLONG GetTickCount64()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<ULONGLONG>(now.tv_sec) * 1000u
        + static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
}

DWORD GetTickCount()
{
    // Keeps the low 32 bits, so the count wraps to 0 after 2^32 milliseconds, about 49.7 days.
    return static_cast<DWORD>(GetTickCount64());
}

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    InitializeCriticalSectionAndSpinCount(lpCriticalSection, 0);
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount)
{
    if (!lpCriticalSection) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A recursive mutex lets the owning thread enter again, as on Windows; each Enter needs its
    // own Leave before another thread gets in.
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&lpCriticalSection->Lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
    lpCriticalSection->SpinCount = dwSpinCount;
    return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    if (lpCriticalSection)
        pthread_mutex_lock(&lpCriticalSection->Lock);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    // trylock fails only when another thread holds the lock; the owning thread succeeds again and
    // must leave once more.
    return lpCriticalSection && pthread_mutex_trylock(&lpCriticalSection->Lock) == 0;
}

void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    if (lpCriticalSection)
        pthread_mutex_unlock(&lpCriticalSection->Lock);
}

void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    if (lpCriticalSection)
        pthread_mutex_destroy(&lpCriticalSection->Lock);
}
