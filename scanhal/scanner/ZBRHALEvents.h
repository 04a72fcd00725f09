/*
 * The event codes the service module hands to SessionStateChanged, and the codes the scanner
 * object sends on to the driver with LLD_CC_SESSION_STATE_CHANGED.
 */
#pragma once

#include "platform/base/wintypes.h"

constexpr DWORD ZBRHAL_EVENT_SERVICE_STOP = 0;
constexpr DWORD ZBRHAL_EVENT_CONSOLE_CONNECT = 1;
constexpr DWORD ZBRHAL_EVENT_CONSOLE_DISCONNECT = 2;
constexpr DWORD ZBRHAL_EVENT_SESSION_LOGON = 5;
constexpr DWORD ZBRHAL_EVENT_SESSION_LOGOFF = 6;
constexpr DWORD ZBRHAL_EVENT_SESSION_LOCK = 7;
constexpr DWORD ZBRHAL_EVENT_SESSION_UNLOCK = 8;
constexpr DWORD ZBRHAL_EVENT_SUSPEND = 0x4004;
constexpr DWORD ZBRHAL_EVENT_RESUME_CRITICAL = 0x4006;
constexpr DWORD ZBRHAL_EVENT_RESUME_AUTOMATIC = 0x4012;
constexpr DWORD ZBRHAL_EVENT_DEVICE_ARRIVAL = 0x8000;
constexpr DWORD ZBRHAL_EVENT_DEVICE_REMOVAL = 0x8004;

/* Sent to the driver: clears its pending button presses after a resume. */
constexpr DWORD ZBRHAL_EVENT_CLEAR_BUTTONS = 0x4112;
/* Sent to the driver before the device is closed. */
constexpr DWORD ZBRHAL_EVENT_BEFORE_CLOSE = 0x8024;
