/*
 * Fitting a property sheet to a page: the page window takes the wrapper of the page's widget
 * with a margin of 6 on the left and right, and when the sheet's tab control is too small for
 * it, the tab control, the sheet and the sheet's buttons (OK, Cancel, Apply, Help) grow and
 * move by the same amounts. The sheet is the page's parent; its updates stay locked while
 * the windows change.
 *
 * The room the tab control needs counts the page's offset inside it (page minus tab
 * control), so a page set in from the tab control's edge is not cut. The other sign (tab
 * control minus page) is negative for every page inside its tab control: the room would come
 * out short by twice the offset and the page's right and bottom edges would be cut.
 *
 * Thread-bound: the thread that owns the sheet.
 */
#pragma once

#include "platform/window/windowapi.h"

namespace scanpanel {

void fitSheetToPage(HWND page, HWND wrapper);

} // namespace scanpanel
