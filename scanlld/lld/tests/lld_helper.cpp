/*
 * The second process of the driver object tests: a driver object for a device path that
 * takes the exclusive-use semaphore or signals the wake-up event. Texts arrive as UTF-8;
 * the exit status is 0 for success, else the low byte of the driver's result code.
 *
 *   reserve PATH PREFIX READY RELEASE   reserves the semaphore, sets the event READY, waits
 *                                       for the event RELEASE, gives the count back
 *   reserve-and-sleep PATH PREFIX READY reserves the semaphore, sets READY, sleeps until killed
 *   wake PATH PREFIX                    opens the wake-up event and signals it
 */
#include <string>
#include <string_view>
#include <unistd.h>

#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/text/utf.h"

#include "scanlld/lld/CZBRBaseLLD.h"

namespace {

class HelperLLD : public CZBRBaseLLD
{
public:
    using CZBRBaseLLD::CZBRBaseLLD;
    using CZBRBaseLLD::m_hSemaphore;
};

int status(DWORD result)
{
    return static_cast<int>(result & 0xFF);
}

bool setEvent(const std::u16string &name)
{
    platform::UniqueKernelHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str()));
    return event && SetEvent(event.get());
}

int reserve(HelperLLD &lld, const std::u16string &prefix, const std::u16string &ready)
{
    if (DWORD result = lld.OpenNamedSemaphore(prefix))
        return status(result);
    if (DWORD result = lld.ReserveNamedSemaphore(5000))
        return status(result);
    return setEvent(ready) ? 0 : 100;
}

} // namespace

int main(int argc, char **argv)
{
    auto arg = [&](int i) { return platform::toUtf16(argv[i]); };
    std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "reserve" && argc == 6) {
        HelperLLD lld(arg(2));
        if (int failed = reserve(lld, arg(3), arg(4)))
            return failed;
        platform::UniqueKernelHandle release(OpenEventW(SYNCHRONIZE, FALSE, arg(5).c_str()));
        if (!release || WaitForSingleObject(release.get(), 30000) != WAIT_OBJECT_0)
            return 101;
        return ReleaseSemaphore(lld.m_hSemaphore.get(), 1, nullptr) ? 0 : 102;
    }
    if (command == "reserve-and-sleep" && argc == 5) {
        HelperLLD lld(arg(2));
        if (int failed = reserve(lld, arg(3), arg(4)))
            return failed;
        for (;;)
            pause();
    }
    if (command == "wake" && argc == 4) {
        HelperLLD lld(arg(2));
        if (DWORD result = lld.OpenNamedEvent(arg(3)))
            return status(result);
        return status(lld.SignalNamedEvent());
    }
    return 99;
}
