/*
 * The export mark of the Qt Windows migration library (qt57wm).
 */
#pragma once

#define QT57WM_API __attribute__((visibility("default")))
