/*
 * Thread message queues: posting, getting and peeking thread messages, the quit message,
 * and waits that also end when a message arrives.
 *
 * There are no windows here: every message is a thread message (hwnd NULL), a window
 * filter other than NULL or (HWND)-1 fails with ERROR_INVALID_WINDOW_HANDLE, and
 * DispatchMessageW calls nothing but the incoming calls of COM local servers. Decisions:
 * - A thread's queue is made by its first message call (any function of this header), as
 *   on Windows; PostThreadMessageW to a thread without one, to an ended thread or to a
 *   thread of another process fails with ERROR_INVALID_THREAD_ID. Messages never cross
 *   processes.
 * - MsgWaitForMultipleObjects(Ex) returns WAIT_OBJECT_0 + nCount for new input only, as on
 *   Windows: a message posted since the thread last looked at its queue (GetMessageW or
 *   PeekMessageW, whatever they found). Messages that were there when it looked do not wake
 *   it, so a loop that takes one message per wait leaves the rest until the time-out;
 *   MWMO_INPUTAVAILABLE makes any queued message count. Posted messages count for the wake
 *   masks with QS_POSTMESSAGE or QS_ALLPOSTMESSAGE; other input does not exist. It takes
 *   up to MAXIMUM_WAIT_OBJECTS - 1 handles.
 * - A queue holds at most 10,000 posted messages, Windows' default quota: past it
 *   PostThreadMessageW fails with ERROR_NOT_ENOUGH_QUOTA. The quit of PostQuitMessage is
 *   a flag and always goes in; the calls COM posts to an apartment are not refused (each
 *   client connection has at most one queued).
 * - GetMessageW always retrieves WM_QUIT, whatever the filter; PostQuitMessage's quit
 *   comes once the queue holds no other message the filter takes.
 * - A required pointer argument that is NULL fails with ERROR_INVALID_PARAMETER.
 *
 * Thread-safe; each queue is read by its own thread only.
 */
#pragma once

#include "platform/base/wintypes.h"

#define WM_NULL 0x0000
#define WM_QUIT 0x0012
#define WM_TIMER 0x0113
#define WM_USER 0x0400
#define WM_APP 0x8000

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_ALLPOSTMESSAGE 0x0100
#define QS_RAWINPUT 0x0400
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)

#define MWMO_WAITALL 0x0001
#define MWMO_ALERTABLE 0x0002
#define MWMO_INPUTAVAILABLE 0x0004

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using PMSG = MSG *;
using LPMSG = MSG *;

extern "C" {
PLATFORM_API BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
/* Answers 0 for WM_QUIT, -1 on error, else nonzero. */
PLATFORM_API BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
PLATFORM_API BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                               UINT wRemoveMsg);
/* Thread messages carry no keystrokes: answers FALSE. */
PLATFORM_API BOOL TranslateMessage(const MSG *lpMsg);
/* Thread messages have no window procedure: answers 0. The messages that carry incoming
 * calls to a single-threaded apartment run those calls here. */
PLATFORM_API LRESULT DispatchMessageW(const MSG *lpMsg);
PLATFORM_API void PostQuitMessage(int nExitCode);
PLATFORM_API DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE *pHandles, BOOL fWaitAll,
                                             DWORD dwMilliseconds, DWORD dwWakeMask);
PLATFORM_API DWORD MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE *pHandles,
                                               DWORD dwMilliseconds, DWORD dwWakeMask,
                                               DWORD dwFlags);
}
