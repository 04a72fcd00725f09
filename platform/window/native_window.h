/*
 * The process's windows behind the HWND values: one table, one mutex. Handles are numbers
 * that are never reused, so a destroyed window's handle stays invalid.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/window/native_window.h is internal to libplatform"
#endif

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window/window_model.h"

namespace platform::window {

struct NativeWindow {
    std::u16string className;
    std::u16string title;
    HWND parent = nullptr;
    bool child = false; /* WS_CHILD: the position is in the parent's client area */
    int controlId = 0;
    bool visible = false;
    RECT rect {}; /* in the parent's client area for a child, else on the screen */
    std::vector<HWND> children; /* in creation order */
    WindowCounters counters;
};

class WindowTable
{
public:
    static WindowTable &instance();

    std::mutex &mutex() { return mutex_; }
    /* Each call below expects the mutex held. */
    HWND add(NativeWindow window);
    /* Removes the window and its descendants. */
    void remove(HWND handle);
    NativeWindow *find(HWND handle);
    /* The window's rectangle on the screen. */
    RECT screenRect(const NativeWindow &window);

    HWND locked = nullptr;

private:
    std::mutex mutex_;
    std::map<HWND, NativeWindow> windows_;
    UINT_PTR next_ = 0x10010;
};

} // namespace platform::window
