/*
 * The rules RegGetValueW applies to stored value data: type restrictions and string
 * terminators. Internal to libplatform.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/registry/value_data.h is internal to libplatform"
#endif

#include "platform/base/wintypes.h"
#include "platform/registry/key_store.h"

namespace platform::registry {

/* The data as RegGetValueW gives it: string types terminated (REG_MULTI_SZ by two NULs) and,
 * when expand is set, REG_EXPAND_SZ expanded into REG_SZ. */
ValueData shapedForGet(ValueData value, bool expand);

/* Whether the type restriction in flags admits the (shaped) value: ERROR_SUCCESS,
 * ERROR_UNSUPPORTED_TYPE, or ERROR_DATATYPE_MISMATCH for a number of the wrong size. */
LSTATUS checkRestriction(DWORD flags, const ValueData &value);

} // namespace platform::registry
