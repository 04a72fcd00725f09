/*
 * The sheet fitting over the window calls.
 */
#include "scanpanel/propsheet/SheetFitting.h"

#include <algorithm>

namespace scanpanel {

namespace {

constexpr UINT kKeepOrderAndShow = SWP_NOZORDER | SWP_SHOWWINDOW;
/* OK, Cancel, Apply, Help */
constexpr int kSheetButtons[] = {1, 2, 12321, 9};
constexpr int kPageMargin = 6;

RECT rectOf(HWND window)
{
    RECT rect {};
    GetWindowRect(window, &rect);
    return rect;
}

LONG widthOf(const RECT &rect)
{
    return rect.right - rect.left;
}
LONG heightOf(const RECT &rect)
{
    return rect.bottom - rect.top;
}

void resize(HWND window, LONG width, LONG height)
{
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | kKeepOrderAndShow);
}

/* Moves the sheet's buttons by (dx, dy) in its client area. */
void moveButtons(HWND sheet, LONG dx, LONG dy)
{
    for (int id : kSheetButtons) {
        const HWND button = GetDlgItem(sheet, id);
        if (!button)
            continue;
        // GetWindowRect gives screen coordinates but SetWindowPos on a child takes client ones, so
        // the corner is converted first.
        const RECT rect = rectOf(button);
        POINT corner {rect.left, rect.top};
        ScreenToClient(sheet, &corner);
        SetWindowPos(button, nullptr, corner.x + dx, corner.y + dy, 0, 0,
                     SWP_NOSIZE | kKeepOrderAndShow);
    }
}

} // namespace

void fitSheetToPage(HWND page, HWND wrapper)
{
    const HWND sheet = GetParent(page);
    // Both return paths below end the lock with LockWindowUpdate(nullptr).
    LockWindowUpdate(sheet);
    const HWND tab = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
    // These are read before anything moves, so t and s keep the old sizes.
    const RECT t = rectOf(tab);
    const RECT s = rectOf(sheet);
    const RECT q = rectOf(wrapper);
    const RECT p = rectOf(page);

    resize(page, widthOf(q) + 2 * kPageMargin, heightOf(q));
    SetWindowPos(wrapper, nullptr, kPageMargin, kPageMargin, 0, 0, SWP_NOSIZE | kKeepOrderAndShow);

    // Example: a wrapper 400 wide, a page 4 in from the tab control's left edge and a frame of 4
    // need 400 + 12 + 4 + 4 = 420.
    const LONG needW
        = widthOf(q) + 2 * kPageMargin + GetSystemMetrics(SM_CXDLGFRAME) + (p.left - t.left);
    const LONG needH = heightOf(q) + GetSystemMetrics(SM_CYDLGFRAME) + (p.top - t.top);
    // With no tab control, or one already big enough, the sheet keeps its size.
    if (!tab || (needW <= widthOf(t) && needH <= heightOf(t))) {
        LockWindowUpdate(nullptr);
        return;
    }
    resize(tab, std::max(needW, widthOf(t)), std::max(needH, heightOf(t)));
    const RECT grown = rectOf(tab);
    // The growth is read back from the tab control rather than taken from needW and needH, and the
    // sheet and its buttons follow it by the same amounts.
    const LONG dx = grown.right - t.right;
    const LONG dy = grown.bottom - t.bottom;
    resize(sheet, widthOf(s) + dx, heightOf(s) + dy);
    moveButtons(sheet, dx, dy);
    LockWindowUpdate(nullptr);
    RedrawWindow(sheet, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

} // namespace scanpanel
