/*
 * IZBRHALEvents: the events dispinterface of the HAL's classes, the one their connection
 * point serves. It declares no events: sinks may advise, and nothing is ever fired.
 */
#pragma once

#include "platform/com/oaidl.h"

struct IZBRHALEvents : public IDispatch {
protected:
    ~IZBRHALEvents() = default;
};

PLATFORM_DECLARE_IID(IZBRHALEvents, "8E2C4B17-6A3D-4F05-B9C8-1D7E5F2A9B63");

inline constexpr IID DIID_IZBRHALEvents = platform::uuidOf<IZBRHALEvents>();
