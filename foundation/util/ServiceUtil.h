/*
 * Windows services: whether one is installed, stopping one, and the texts of service states
 * and start types for the CoInstaller log.
 *
 * Decisions: a state or start type outside the tables reads "Undefine" with its value. When
 * StopService cannot read the configuration it leaves out the start-type line and goes on.
 *
 * Thread-safe.
 */
#pragma once

#include <string>

#include "platform/base/wintypes.h"

/* True when HKLM\SYSTEM\CurrentControlSet\services\<name> opens for reading; otherwise logs
 * "The service %s is not installed" to the CoInstaller log and answers false. */
bool IsServiceInstalled(const std::u16string &serviceName);

/* Sends the stop control and polls the status every 1000 ms (dispatching the thread's
 * messages meanwhile); a service still not stopped after 15000 ms has its process ended.
 * True only when the service ended in the stopped state. Logs each step to the CoInstaller
 * log. Blocks for at most about 16 s. */
bool StopService(const std::u16string &serviceName);

/* "SERVICE_RUNNING 00000004" and the like, for the states 1 to 7. */
std::u16string ServiceStateText(DWORD state);

/* "SERVICE_DEMAND_START 00000003" and the like, for the start types 0 to 4. */
std::u16string ServiceStartTypeText(DWORD startType);
