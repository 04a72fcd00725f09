/*
 * Events that the system sends to services, for the programs that play the system: the
 * simulator's plug and unplug, scmctl and tests.
 *
 * Thread-safe.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/oleaut/guid.h"

namespace platform::service {

/* The DEV_BROADCAST_DEVICEINTERFACE_W record of an interface, as its bytes. */
PLATFORM_API std::vector<uint8_t> deviceInterfaceRecord(const GUID &interfaceClass,
                                                        std::u16string_view name);

/* Sends a control with its event type and record to one service and waits for its handler's
 * answer. Controls 1 to 4 and 128 to 255 follow ControlService's rules; device events need a
 * device-interface record whose class the service registered for; power and session events
 * need the service to accept them (ERROR_INVALID_SERVICE_CONTROL otherwise). Answers 0 or
 * the Windows error, the handler's own answer included; ERROR_SERVICE_REQUEST_TIMEOUT when
 * the handler did not answer within controlAnswerLimitMs(). */
PLATFORM_API DWORD sendServiceControl(std::u16string_view serviceName, DWORD control,
                                      DWORD eventType, std::span<const uint8_t> record);

/* How long a control waits for the handler's answer before it fails with
 * ERROR_SERVICE_REQUEST_TIMEOUT: 30000 ms, or fewer when the environment variable
 * SCANSTACK_SERVICE_CONTROL_TIMEOUT_MS (1 to 30000) says so, which tests use to
 * see the time-out without waiting 30 s. Read at each call. */
PLATFORM_API DWORD controlAnswerLimitMs();

/* Sends a device event (DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE...) for the interface to
 * every running service registered for its class, in the order of the calls, without
 * waiting for the handlers. Answers the number of services it reached. */
PLATFORM_API unsigned broadcastDeviceInterfaceEvent(DWORD eventType, const GUID &interfaceClass,
                                                    std::u16string_view name);

} // namespace platform::service
