/*
 * Who this HAL process is: the names an installed executable takes from its own file name
 * (PQMTHQ_0003_7.exe: service and HAL name PQMTHQ_0003_7, device subkey 0003, instance 7) and
 * the device key values it reads at start.
 *
 * Decisions: the underscores are looked for in the file name only, never in the folders
 * above it, so an underscore in a folder name cannot move the subkey or the digit.
 *
 * Thread rule: filled once at start-up, read-only afterwards.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/oleaut/guid.h"

/* What the file name of the executable says. */
struct HALFileName {
    std::u16string halName; /* the file name without its last extension */
    std::u16string deviceSubkey; /* four characters, or empty when fewer stand there */
    int instanceNumber = -1; /* 0 to 9 */
};

/* The file-name rule over a full path ('\' and '/' both separate folders); nullopt when the
 * name lacks two underscores or a digit right after the last one. */
std::optional<HALFileName> ParseHALFileName(std::u16string_view fullPath);

inline constexpr char16_t kImageClassKeyPath[]
    = u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\";

struct HALInstance {
    int instanceNumber = -1;
    CLSID clsid = GUID_NULL;
    std::u16string serviceName;
    std::u16string halName;
    std::u16string deviceSubkey;
    std::u16string deviceKeyPath; /* under HKEY_LOCAL_MACHINE; empty without a subkey */
    std::u16string modulePath; /* empty without a subkey */
    std::u16string appIdText;
    std::u16string clsidText;
    std::u16string instanceText;
    std::u16string tlbIdText;
    std::u16string shortName;
    std::u16string categoryIdText;
    std::u16string lldName;
    /* From the device key; empty when a value cannot be read. */
    std::u16string firmwareUpdater;
    std::u16string friendlyName;
    std::u16string symbolicName;
    std::u16string deviceInstanceId;
};

/* The names of the executable at fullPath, without the device key values; nullopt as
 * ParseHALFileName. */
std::optional<HALInstance> MakeHALInstance(std::u16string_view fullPath);

/* The braced upper-case registry text of a GUID. */
std::u16string GuidText(REFGUID guid);
