/*
 * Threads and processes: creation, identity, exit codes, and processes of other programs
 * opened by id and waited for.
 *
 * Decisions where Linux and Windows differ:
 * - Thread and process ids are the Linux tid and pid; the main thread's id is the pid.
 * - There is no TerminateThread and no suspended start: threads stop cooperatively.
 * - CreateProcessW splits the command line by the rules of CommandLineToArgvW and starts
 *   the program with that argument vector, never through a shell. The program is the
 *   application name, or else the first token: a name with a path is mapped into the world
 *   as a Windows path; a plain name (either) is searched in this program's folder, then in
 *   PATH (not in the current folder).
 *   Without a command line, the application name alone is the argument vector. Handles
 *   are not inherited; window and console flags are accepted and mean nothing here. A
 *   suspended start, an environment block and STARTF_USESTDHANDLES fail with
 *   ERROR_NOT_SUPPORTED; a current folder that is not one with ERROR_DIRECTORY.
 * - The thread handle of PROCESS_INFORMATION stands for the main thread: it is signaled,
 *   and has the exit code, when the process ends.
 * - Exit codes: a child's exit status (8 bits: -1 arrives as 255), 128 + the signal number
 *   when a signal ended it, or the code TerminateProcess gave. The end of a process that is
 *   not our child is seen, but not its status: its exit code reads 0 unless this process
 *   terminated it.
 * - Children are reaped once they end, whether or not anyone waits or holds a handle, and
 *   only they: no other user of waitpid loses a child to this layer.
 * - OpenProcess of a pid that does not exist fails with ERROR_INVALID_PARAMETER;
 *   TerminateProcess of a process that has ended with ERROR_ACCESS_DENIED. A process that
 *   ended but is not reaped yet (a zombie) opens, and is signaled. A handle names its
 *   process, not its pid: once the pid is reused, the handle still answers the old
 *   process's end, while a new OpenProcess of the pid opens the new process.
 *
 * Thread-safe.
 */
#pragma once

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"

#define STILL_ACTIVE (static_cast<DWORD>(259))

#define PROCESS_TERMINATE 0x0001
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#define PROCESS_ALL_ACCESS 0x001FFFFF

#define CREATE_SUSPENDED 0x00000004
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000

#define DETACHED_PROCESS 0x00000008
#define CREATE_NEW_CONSOLE 0x00000010
#define NORMAL_PRIORITY_CLASS 0x00000020
#define CREATE_NEW_PROCESS_GROUP 0x00000200
#define CREATE_UNICODE_ENVIRONMENT 0x00000400
#define CREATE_DEFAULT_ERROR_MODE 0x04000000
#define CREATE_NO_WINDOW 0x08000000

#define STARTF_USESHOWWINDOW 0x00000001
#define STARTF_USESTDHANDLES 0x00000100

using PTHREAD_START_ROUTINE = DWORD (*)(LPVOID lpThreadParameter);
using LPTHREAD_START_ROUTINE = PTHREAD_START_ROUTINE;

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW *;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION *;

extern "C" {
/* dwCreationFlags: 0 or STACK_SIZE_PARAM_IS_A_RESERVATION. The handle is signaled when
 * the routine returns; closing it early is fine. */
PLATFORM_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                                 LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                 DWORD dwCreationFlags, LPDWORD lpThreadId);
PLATFORM_API BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
PLATFORM_API DWORD GetCurrentThreadId();
PLATFORM_API HANDLE GetCurrentThread();

PLATFORM_API DWORD GetCurrentProcessId();
PLATFORM_API HANDLE GetCurrentProcess();
PLATFORM_API HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
PLATFORM_API BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
PLATFORM_API BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
PLATFORM_API BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                                 LPSECURITY_ATTRIBUTES lpProcessAttributes,
                                 LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                                 DWORD dwCreationFlags, LPVOID lpEnvironment,
                                 LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                                 LPPROCESS_INFORMATION lpProcessInformation);
}
