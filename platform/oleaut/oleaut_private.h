/*
 * Helpers that the BSTR, VARIANT and SAFEARRAY code share. Internal to libplatform.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/oleaut/oleaut_private.h is internal to libplatform"
#endif

#include "platform/oleaut/bstr.h"
#include "platform/oleaut/vartype.h"

namespace platform::oleaut {

/* A copy of the same byte length (odd lengths and embedded NULs kept); NULL stays NULL.
 * False when out of memory. */
bool copyBstr(BSTR source, BSTR &copy);

/* Whether SafeArrayCreate accepts vt as its element type. */
bool isArrayElementType(VARTYPE vt);

} // namespace platform::oleaut
