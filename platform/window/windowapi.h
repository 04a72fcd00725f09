/*
 * Windows as an in-process model: each HWND names a NativeWindow with a rectangle, a parent,
 * a control id, a class name and a title. There is no painting, no input and no window
 * procedure; what a host and its property-sheet pages ask of their windows is kept and
 * answered here.
 *
 * Decisions:
 * - Windows are made with CreateWindowExW and ended with DestroyWindow, which ends the
 *   window's children first. Class names are not registered: any name is taken.
 * - A window has no non-client area: its client area is its whole rectangle. A child's
 *   position (WS_CHILD) is relative to its parent's client area, every other window's is in
 *   screen coordinates; a child moves with its parent.
 * - hMenu is a child's control id; other windows have id 0.
 * - The z-order is not modelled: hWndInsertAfter is ignored and SWP_NOZORDER changes
 *   nothing.
 * - A window answers PSM_GETTABCONTROL with its first child of the tab control class
 *   (WC_TABCONTROLW), or NULL; every other message sent answers 0.
 * - SM_CXDLGFRAME and SM_CYDLGFRAME are 3; other metrics 0.
 * - One window of the process at most is locked for updates (LockWindowUpdate); a locked
 *   window's destruction unlocks it.
 * - A function given an HWND that names no window fails with ERROR_INVALID_WINDOW_HANDLE.
 *
 * Thread-safe: any thread may use any window.
 */
#pragma once

#include "platform/base/wintypes.h"

struct HMENU__;
using HMENU = HMENU__ *;
struct HRGN__;
using HRGN = HRGN__ *;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT *;
using LPCRECT = const RECT *;
using LPPOINT = POINT *;

#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_POPUP 0x80000000L

#define WC_TABCONTROLW u"SysTabControl32"
#define WC_BUTTONW u"Button"
#define WC_DIALOGW u"#32770"

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080

#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8

#define RDW_INVALIDATE 0x0001
#define RDW_ERASE 0x0004
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_FRAME 0x0400

/* The property sheet's message for its tab control (WM_USER + 116). */
#define PSM_GETTABCONTROL 0x0474

extern "C" {
PLATFORM_API HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName,
                                  DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                                  HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                                  LPVOID lpParam);
PLATFORM_API BOOL DestroyWindow(HWND hWnd);
PLATFORM_API BOOL IsWindow(HWND hWnd);
PLATFORM_API BOOL IsWindowVisible(HWND hWnd);

PLATFORM_API HWND GetParent(HWND hWnd);
PLATFORM_API HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
PLATFORM_API LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

PLATFORM_API BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
PLATFORM_API BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy,
                               UINT uFlags);
PLATFORM_API BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint);
PLATFORM_API int GetSystemMetrics(int nIndex);

/* Locks hWndLock, or with NULL unlocks; FALSE when another window is locked. */
PLATFORM_API BOOL LockWindowUpdate(HWND hWndLock);
/* Counts a redraw of the window; the rectangle, region and flags are not looked at. */
PLATFORM_API BOOL RedrawWindow(HWND hWnd, const RECT *lprcUpdate, HRGN hrgnUpdate, UINT flags);

PLATFORM_API BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString);
/* Copies at most nMaxCount - 1 characters and a terminating zero; answers the count copied. */
PLATFORM_API int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
}
