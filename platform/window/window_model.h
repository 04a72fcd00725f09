/*
 * What the window model records beyond the Win32 answers, for hosts and tests that check
 * how a window was treated.
 */
#pragma once

#include "platform/window/windowapi.h"

namespace platform::window {

struct WindowCounters {
    int updateLocks = 0; /* successful LockWindowUpdate calls on the window */
    int redraws = 0; /* RedrawWindow calls on the window */
};

/* The window's counters; zeros for a handle that names no window. */
PLATFORM_API WindowCounters windowCounters(HWND window);
/* The window locked for updates, or NULL. */
PLATFORM_API HWND lockedWindow();

} // namespace platform::window
