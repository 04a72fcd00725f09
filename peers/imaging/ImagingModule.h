/*
 * What keeps the imaging framework's library in use: every object of its classes holds a
 * lock of this count, which DllCanUnloadNow consults.
 */
#pragma once

#include "platform/com/class_factory.h"

namespace imaging {

platform::ModuleLockCount &imagingModule();

} // namespace imaging
