/*
 * Screenshots of the Qt tests, for a person to look at: one PNG per window state, under
 * the build tree's screenshots/ folder. They are never compared with a reference.
 */
#pragma once

#include <string>

class QWidget;

namespace scanstack::test {

/* Grabs the widget as it is now into screenshots/<name>.png; answers the file's path. */
std::string saveScreenshot(QWidget &widget, const std::string &name);

} // namespace scanstack::test
