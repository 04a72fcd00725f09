/*
 * The window table.
 */
#include "platform/window/native_window.h"

#include <algorithm>

namespace platform::window {

WindowTable &WindowTable::instance()
{
    // A function-local static, so the process has one table, built on the first call and shared by
    // every thread that goes through its mutex.
    static WindowTable table;
    return table;
}

HWND WindowTable::add(NativeWindow window)
{
    // Handles come from a counter that starts at 0x10010 and steps by 2, so the first window is
    // 0x10010 and the next 0x10012, and no handle is handed out twice.
    const HWND handle = reinterpret_cast<HWND>(next_);
    next_ += 2;
    if (NativeWindow *parent = find(window.parent))
        parent->children.push_back(handle);
    windows_.emplace(handle, std::move(window));
    return handle;
}

void WindowTable::remove(HWND handle)
{
    auto found = windows_.find(handle);
    if (found == windows_.end())
        return;
    // The list is copied because each recursive remove erases that child from this window's
    // children, which would break a loop over the live vector.
    const std::vector<HWND> children = found->second.children;
    for (HWND child : children)
        remove(child);
    if (NativeWindow *parent = find(found->second.parent))
        std::erase(parent->children, handle);
    // Because removal recurses, this also clears the lock when a locked descendant goes with its
    // ancestor.
    if (locked == handle)
        locked = nullptr;
    windows_.erase(found);
}

NativeWindow *WindowTable::find(HWND handle)
{
    auto found = windows_.find(handle);
    return found == windows_.end() ? nullptr : &found->second;
}

RECT WindowTable::screenRect(const NativeWindow &window)
{
    RECT rect = window.rect;
    if (!window.child)
        return rect;
    // Each ancestor's origin is added in turn: a page at (4, 20) in a tab at (10, 10) in a sheet
    // at (100, 50) gets a left of 114 and a top of 80. If the parent is gone, the rectangle stays
    // relative.
    if (const NativeWindow *parent = find(window.parent)) {
        const RECT origin = screenRect(*parent);
        rect.left += origin.left;
        rect.right += origin.left;
        rect.top += origin.top;
        rect.bottom += origin.top;
    }
    return rect;
}

WindowCounters windowCounters(HWND window)
{
    WindowTable &table = WindowTable::instance();
    std::lock_guard lock(table.mutex());
    const NativeWindow *found = table.find(window);
    return found ? found->counters : WindowCounters {};
}

HWND lockedWindow()
{
    WindowTable &table = WindowTable::instance();
    std::lock_guard lock(table.mutex());
    return table.locked;
}

} // namespace platform::window
