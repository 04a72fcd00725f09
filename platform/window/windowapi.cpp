/*
 * The window calls over the window table.
 */
#include "platform/window/windowapi.h"

#include <algorithm>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/text/wcs.h"
#include "platform/window/native_window.h"

using platform::window::NativeWindow;
using platform::window::WindowTable;

namespace {

/* Runs work(table, window) under the table's mutex, or fails with `failed` when the handle
 * names no window. */
template<typename Result, typename Work> Result withWindow(HWND handle, Result failed, Work work)
{
    // The work runs with the mutex held, so it may call the table's methods directly. Only a
    // failure sets the last error; on success, the last error is left as it was.
    WindowTable &table = WindowTable::instance();
    std::lock_guard lock(table.mutex());
    NativeWindow *window = table.find(handle);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return failed;
    }
    return work(table, *window);
}

LONG clampedExtent(int extent)
{
    // A negative width or height becomes 0. For example, a width of -5 gives right == X, so right
    // is never left of left.
    return std::max(extent, 0);
}

} // namespace

HWND CreateWindowExW(DWORD, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE, LPVOID)
{
    WindowTable &table = WindowTable::instance();
    std::lock_guard lock(table.mutex());
    const bool child = (dwStyle & WS_CHILD) != 0;
    // The parent is checked before the style, so a bad parent fails with
    // ERROR_INVALID_WINDOW_HANDLE even when WS_CHILD is set.
    if (hWndParent && !table.find(hWndParent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (child && !hWndParent) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    NativeWindow window;
    window.className = lpClassName ? lpClassName : u"";
    window.title = lpWindowName ? lpWindowName : u"";
    window.parent = hWndParent;
    window.child = child;
    // Only children keep hMenu as their id; any other window gets 0 whatever hMenu holds.
    window.controlId = child ? static_cast<int>(reinterpret_cast<INT_PTR>(hMenu)) : 0;
    window.visible = (dwStyle & WS_VISIBLE) != 0;
    window.rect = {X, Y, X + clampedExtent(nWidth), Y + clampedExtent(nHeight)};
    return table.add(std::move(window));
}

BOOL DestroyWindow(HWND hWnd)
{
    return withWindow(hWnd, FALSE, [hWnd](WindowTable &table, NativeWindow &) {
        table.remove(hWnd);
        return TRUE;
    });
}

BOOL IsWindow(HWND hWnd)
{
    WindowTable &table = WindowTable::instance();
    std::lock_guard lock(table.mutex());
    return table.find(hWnd) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd)
{
    return withWindow(hWnd, FALSE, [](WindowTable &table, NativeWindow &window) {
        // The walk goes up through the parents. Any hidden window on the way hides this one, and a
        // parent the table no longer has ends the walk.
        for (const NativeWindow *at = &window; at; at = table.find(at->parent))
            if (!at->visible)
                return FALSE;
        return TRUE;
    });
}

HWND GetParent(HWND hWnd)
{
    // The parent given at creation is answered whether or not WS_CHILD was set.
    return withWindow(hWnd, HWND {},
                      [](WindowTable &, NativeWindow &window) { return window.parent; });
}

HWND GetDlgItem(HWND hDlg, int nIDDlgItem)
{
    return withWindow(hDlg, HWND {}, [nIDDlgItem](WindowTable &table, NativeWindow &window) {
        // The first direct child with the id wins, in creation order. The children are searched,
        // not the grandchildren.
        for (HWND child : window.children)
            if (table.find(child)->controlId == nIDDlgItem)
                return child;
        SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
        return HWND {};
    });
}

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM, LPARAM)
{
    return withWindow(hWnd, LRESULT {0}, [Msg](WindowTable &table, NativeWindow &window) {
        if (Msg != PSM_GETTABCONTROL)
            return LRESULT {0};
        for (HWND child : window.children)
            if (lstrcmpiW(table.find(child)->className.c_str(), WC_TABCONTROLW) == 0)
                return reinterpret_cast<LRESULT>(child);
        return LRESULT {0};
    });
}

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect)
{
    // The pointer is checked before the handle, so a null rectangle gives ERROR_INVALID_PARAMETER
    // even for a bad handle.
    if (!lpRect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return withWindow(hWnd, FALSE, [lpRect](WindowTable &table, NativeWindow &window) {
        *lpRect = table.screenRect(window);
        return TRUE;
    });
}

BOOL SetWindowPos(HWND hWnd, HWND, int X, int Y, int cx, int cy, UINT uFlags)
{
    return withWindow(hWnd, FALSE, [=](WindowTable &, NativeWindow &window) {
        RECT &rect = window.rect;
        // The old width and height are read before left and top move. With SWP_NOSIZE the window
        // then keeps its size at the new place, and with SWP_NOMOVE the new size grows from the
        // old corner.
        const LONG width = (uFlags & SWP_NOSIZE) ? rect.right - rect.left : clampedExtent(cx);
        const LONG height = (uFlags & SWP_NOSIZE) ? rect.bottom - rect.top : clampedExtent(cy);
        if (!(uFlags & SWP_NOMOVE)) {
            rect.left = X;
            rect.top = Y;
        }
        rect.right = rect.left + width;
        rect.bottom = rect.top + height;
        // If SWP_SHOWWINDOW and SWP_HIDEWINDOW are both given, the window is shown.
        if (uFlags & SWP_SHOWWINDOW)
            window.visible = true;
        else if (uFlags & SWP_HIDEWINDOW)
            window.visible = false;
        return TRUE;
    });
}

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint)
{
    if (!lpPoint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return withWindow(hWnd, FALSE, [lpPoint](WindowTable &table, NativeWindow &window) {
        // There is no non-client area, so the client origin is the window's top-left corner on the
        // screen.
        const RECT origin = table.screenRect(window);
        lpPoint->x -= origin.left;
        lpPoint->y -= origin.top;
        return TRUE;
    });
}

int GetSystemMetrics(int nIndex)
{
    constexpr int kDialogFrame = 3;
    return nIndex == SM_CXDLGFRAME || nIndex == SM_CYDLGFRAME ? kDialogFrame : 0;
}

BOOL LockWindowUpdate(HWND hWndLock)
{
    // NULL unlocks whichever window is locked and always succeeds.
    if (!hWndLock) {
        WindowTable &table = WindowTable::instance();
        std::lock_guard lock(table.mutex());
        table.locked = nullptr;
        return TRUE;
    }
    return withWindow(hWndLock, FALSE, [hWndLock](WindowTable &table, NativeWindow &window) {
        // This fails without setting the last error while any window is locked, including this
        // same one. In that case the count does not change.
        if (table.locked)
            return FALSE;
        table.locked = hWndLock;
        ++window.counters.updateLocks;
        return TRUE;
    });
}

BOOL RedrawWindow(HWND hWnd, const RECT *, HRGN, UINT)
{
    return withWindow(hWnd, FALSE, [](WindowTable &, NativeWindow &window) {
        ++window.counters.redraws;
        return TRUE;
    });
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString)
{
    return withWindow(hWnd, FALSE, [lpString](WindowTable &, NativeWindow &window) {
        window.title = lpString ? lpString : u"";
        return TRUE;
    });
}

int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount)
{
    if (!lpString || nMaxCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The buffer is emptied before the handle is checked, so a bad handle still leaves an empty
    // string.
    lpString[0] = 0;
    return withWindow(hWnd, 0, [=](WindowTable &, NativeWindow &window) {
        // At most nMaxCount - 1 characters are copied, leaving room for the zero. For example, a
        // 19-character title with nMaxCount 6 gives 5.
        const size_t count = std::min(window.title.size(), static_cast<size_t>(nMaxCount - 1));
        std::copy_n(window.title.begin(), count, lpString);
        lpString[count] = 0;
        return static_cast<int>(count);
    });
}
