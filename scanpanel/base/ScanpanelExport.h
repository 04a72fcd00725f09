/*
 * The classes that scanpanel.dll exports whole (the library is built with hidden visibility).
 */
#pragma once

#include <QtGlobal>

#define SCANPANEL_EXPORT Q_DECL_EXPORT
