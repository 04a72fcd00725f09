/*
 * The device's properties window as native windows of the window model: a sheet with a tab
 * control, one empty page window per page over the tab control's display area, and the OK,
 * Cancel, Apply and Help buttons (ids 1, 2, 12321, 9) below.
 *
 * Thread-bound: the thread that made it.
 */
#pragma once

#include <vector>

#include "platform/window/windowapi.h"

namespace propsheethost {

class PropertySheet
{
public:
    explicit PropertySheet(int pageCount);
    ~PropertySheet();
    PropertySheet(const PropertySheet &) = delete;
    PropertySheet &operator=(const PropertySheet &) = delete;

    HWND sheet() const { return sheet_; }
    HWND page(int index) const { return pages_.at(static_cast<size_t>(index)); }

private:
    HWND sheet_;
    std::vector<HWND> pages_;
};

} // namespace propsheethost
