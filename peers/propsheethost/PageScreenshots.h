/*
 * Pictures of the pages a library put into the sheet's page windows: the Qt widget whose
 * native mirror is the page window's child, grabbed as Qt draws it.
 *
 * Thread-bound: the Qt application's thread.
 */
#pragma once

#include <string>

#include "platform/window/windowapi.h"

namespace propsheethost {

/* Saves the page's widget as a PNG; false when the page holds none or the file failed. */
bool savePageScreenshot(HWND page, const std::string &file);

} // namespace propsheethost
