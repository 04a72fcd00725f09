#include "foundation/qtui/QtCallPump.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace foundation::qtui {

namespace {

void runWindowEvents()
{
    /* X11ExcludeTimers is honoured by every Unix event dispatcher, not only on X11. */
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents
                                    | QEventLoop::ExcludeSocketNotifiers
                                    | QEventLoop::X11ExcludeTimers);
}

} // namespace

QtCallPump::QtCallPump() : m_registration(&runWindowEvents)
{
}

} // namespace foundation::qtui
