/*
 * Windows services: whether one is installed, and the texts of service states and start
 * types for the CoInstaller log.
 *
 * Decisions: a state or start type outside the tables reads "Undefine" with its value.
 *
 * Thread-safe.
 */
#pragma once

#include <string>

#include "platform/base/wintypes.h"

/* True when HKLM\SYSTEM\CurrentControlSet\services\<name> opens for reading; otherwise logs
 * "The service %s is not installed" to the CoInstaller log and answers false. */
bool IsServiceInstalled(const std::u16string &serviceName);

/* "SERVICE_RUNNING 00000004" and the like, for the states 1 to 7. */
std::u16string ServiceStateText(DWORD state);

/* "SERVICE_DEMAND_START 00000003" and the like, for the start types 0 to 4. */
std::u16string ServiceStartTypeText(DWORD startType);
