/*
 * CProxy_IZBRHALEvents: the connection point of IZBRHALEvents in every HAL COM class. The
 * interface has no events, so there is nothing to fire; advised sinks are held until they
 * unadvise or the object goes.
 *
 * Thread rule: as platform::ConnectionPoint (thread-safe).
 */
#pragma once

#include "platform/com/ocidl.h"

#include "interfaces/hal/IZBRHALEvents.h"

class CProxy_IZBRHALEvents
{
public:
    CProxy_IZBRHALEvents(const CProxy_IZBRHALEvents &) = delete;
    CProxy_IZBRHALEvents &operator=(const CProxy_IZBRHALEvents &) = delete;

protected:
    explicit CProxy_IZBRHALEvents(IConnectionPointContainer &container)
        : m_eventsPoint(container, DIID_IZBRHALEvents)
    {
    }
    ~CProxy_IZBRHALEvents() = default;

    platform::ConnectionPoint m_eventsPoint;
};
