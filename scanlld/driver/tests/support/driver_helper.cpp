/*
 * The second process of the driver tests: opens the scanner of the world with a model driver
 * object, locks it, and holds it until told to stop. Names arrive as UTF-8.
 *
 *   scanlld_driver_helper PATH READY STOP
 *
 * Opens PATH, locks it, sets the event READY (created when missing), waits up to 60 s for the
 * event STOP, then unlocks and closes. Exit status: 0 done, 2 the open failed, 3 the lock
 * failed, 4 no stop came, 1 bad arguments or events.
 */
#include <cstdio>
#include <string>

#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/text/utf.h"

#include "scanlld/driver/CScannerLLD.h"

namespace {

constexpr DWORD kStopWait = 60000;

HANDLE NamedEvent(const char *name)
{
    return CreateEventW(nullptr, TRUE, FALSE, platform::toUtf16(name).c_str());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return 1;
    platform::UniqueKernelHandle ready(NamedEvent(argv[2]));
    platform::UniqueKernelHandle stop(NamedEvent(argv[3]));
    if (!ready || !stop)
        return 1;

    CScannerLLD driver(platform::toUtf16(argv[1]));
    DWORD result = driver.OpenScanner();
    if (result != 0) {
        std::fprintf(stderr, "OpenScanner answered 0x%X\n", static_cast<unsigned>(result));
        return 2;
    }
    DWORD wait = 0;
    result = driver.LockScanner(&wait, sizeof wait);
    if (result != 0) {
        std::fprintf(stderr, "LockScanner answered 0x%X\n", static_cast<unsigned>(result));
        return 3;
    }
    SetEvent(ready.get());
    const bool stopped = WaitForSingleObject(stop.get(), kStopWait) == WAIT_OBJECT_0;
    driver.UnlockScanner();
    driver.CloseScanner();
    return stopped ? 0 : 4;
}
