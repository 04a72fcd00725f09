/*
 * A service's configuration: its key under HKLM\SYSTEM\CurrentControlSet\Services.
 *
 * Decisions: a service exists while its key does (what the installers' checks read), even a
 * key without values; missing values read as an own-process, demand-start service with
 * normal error control. Names are at most 256 characters, without '/', '\' and control
 * characters, and compare without regard to case (as the registry's key names do).
 *
 * Thread-safe.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/service/service_config.h is internal to libplatform"
#endif

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"

namespace platform::service {

struct ServiceConfig {
    DWORD type = 0x10;
    DWORD startType = 3;
    DWORD errorControl = 1;
    std::u16string imagePath;
    std::u16string group;
    std::vector<std::u16string> dependencies;
    std::u16string startName;
    std::u16string displayName;
    bool deleteFlag = false;
};

bool validServiceName(std::u16string_view name);

/* ERROR_SERVICE_DOES_NOT_EXIST when there is no key. */
DWORD readServiceConfig(std::u16string_view name, ServiceConfig &config);

/* Creates the key with the values; ERROR_SERVICE_EXISTS (or, for a marked one,
 * ERROR_SERVICE_MARKED_FOR_DELETE) when the name is taken. */
DWORD createServiceKey(std::u16string_view name, const ServiceConfig &config);

/* Sets DeleteFlag. */
DWORD markServiceForDelete(std::u16string_view name);

/* Removes the key with everything below it. */
DWORD deleteServiceKey(std::u16string_view name);

} // namespace platform::service
