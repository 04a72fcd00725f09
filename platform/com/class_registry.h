/*
 * Internal to the COM runtime: what HKEY_CLASSES_ROOT says about a class.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/com/class_registry.h is internal to libplatform"
#endif

#include <optional>
#include <string>

#include "platform/oleaut/guid.h"

namespace platform::com {

/* "CLSID\{...}" and "AppID\{...}", the keys of a class and of an application. */
std::u16string classKey(REFCLSID clsid);

/* A non-empty string value (REG_EXPAND_SZ expanded) under HKEY_CLASSES_ROOT, or nullopt;
 * valueName NULL reads the key's default value. */
std::optional<std::u16string> classesString(const std::u16string &subKey, const WCHAR *valueName);

} // namespace platform::com
