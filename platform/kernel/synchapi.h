/*
 * Synchronisation: events, semaphores, mutexes, waits, sleeping, tick counts and critical
 * sections, with the Windows results.
 *
 * Named objects are shared by every process of the world and live as long as some process
 * holds a handle to one; a process that dies, even killed, lets go of its handles, and the
 * mutexes it owned become abandoned. Decisions where Windows leaves room or differs:
 * - "Global\" and "Local\" name the same, single namespace of the world. Any character may
 *   appear in a name, '\' included; names are case-sensitive; a name longer than MAX_PATH
 *   fails with ERROR_FILENAME_EXCED_RANGE, a bare prefix with ERROR_INVALID_NAME. Create
 *   with an empty name makes an unnamed object; Open with one fails with
 *   ERROR_INVALID_NAME.
 * - Security attributes, access masks and inheritance are accepted and not enforced: every
 *   object is open to the processes of the world's owner, never to others.
 * - The Create functions set the last error to 0 when they made the object and to
 *   ERROR_ALREADY_EXISTS when they opened it (its initial state arguments then unused).
 * - A required pointer argument that is NULL fails with ERROR_INVALID_PARAMETER.
 * - GetTickCount counts CLOCK_MONOTONIC milliseconds, the clock of every time-out here.
 * - PulseEvent is not provided.
 *
 * Thread-safe. A CRITICAL_SECTION is as safe as its Windows namesake: initialise and delete
 * it while no thread uses it.
 */
#pragma once

#include <pthread.h>

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"

#define EVENT_MODIFY_STATE 0x0002
#define EVENT_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3)
#define SEMAPHORE_MODIFY_STATE 0x0002
#define SEMAPHORE_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3)
#define MUTEX_MODIFY_STATE 0x0001
#define MUTEX_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | MUTEX_MODIFY_STATE)

#define CREATE_EVENT_MANUAL_RESET 0x00000001
#define CREATE_EVENT_INITIAL_SET 0x00000002

#define MAXIMUM_WAIT_OBJECTS 64
#define WAIT_OBJECT_0 (static_cast<DWORD>(0x00000000L))
#define WAIT_ABANDONED (static_cast<DWORD>(0x00000080L))
#define WAIT_ABANDONED_0 (static_cast<DWORD>(0x00000080L))
#define WAIT_FAILED (static_cast<DWORD>(0xFFFFFFFF))

extern "C" {
PLATFORM_API HANDLE CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                 BOOL bInitialState, LPCWSTR lpName);
PLATFORM_API HANDLE CreateEventExW(LPSECURITY_ATTRIBUTES lpEventAttributes, LPCWSTR lpName,
                                   DWORD dwFlags, DWORD dwDesiredAccess);
PLATFORM_API HANDLE OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
PLATFORM_API BOOL SetEvent(HANDLE hEvent);
PLATFORM_API BOOL ResetEvent(HANDLE hEvent);

PLATFORM_API HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes,
                                     LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName);
PLATFORM_API HANDLE OpenSemaphoreW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
PLATFORM_API BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);

PLATFORM_API HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner,
                                 LPCWSTR lpName);
PLATFORM_API HANDLE OpenMutexW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
PLATFORM_API BOOL ReleaseMutex(HANDLE hMutex);

/* Waitable: events, semaphores, mutexes, threads and processes. WAIT_FAILED with
 * ERROR_INVALID_HANDLE for a handle that names nothing or nothing waitable;
 * WaitForMultipleObjects takes 1 to MAXIMUM_WAIT_OBJECTS handles, and with bWaitAll no
 * object twice (else ERROR_INVALID_PARAMETER). */
PLATFORM_API DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
PLATFORM_API DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE *lpHandles, BOOL bWaitAll,
                                          DWORD dwMilliseconds);

PLATFORM_API void Sleep(DWORD dwMilliseconds);
/* There are no APCs here: an alertable sleep is a plain one and answers 0. */
PLATFORM_API DWORD SleepEx(DWORD dwMilliseconds, BOOL bAlertable);
PLATFORM_API DWORD GetTickCount();
PLATFORM_API ULONGLONG GetTickCount64();
}

/* A recursive lock of one process. The layout is this platform's own; only the functions
 * below touch it. */
struct CRITICAL_SECTION {
    pthread_mutex_t Lock;
    ULONG_PTR SpinCount;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION *;
using PCRITICAL_SECTION = CRITICAL_SECTION *;

extern "C" {
PLATFORM_API void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
PLATFORM_API BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection,
                                                        DWORD dwSpinCount);
PLATFORM_API void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
PLATFORM_API BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
PLATFORM_API void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
PLATFORM_API void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
}
