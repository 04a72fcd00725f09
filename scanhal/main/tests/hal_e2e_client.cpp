/*
 * A second client process of the HAL's end-to-end tests.
 *
 *   hal_e2e_client hold     opens the scanner of instance 7, locks it and disables the
 *                           service's button polling, prints "held <lock result>" and waits
 *                           until it is killed
 */
#include <cstdio>
#include <string_view>
#include <unistd.h>

#include "platform/com/objbase.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/oleaut/variant.h"

#include "interfaces/hal/IZBRHAL.h"

#include "scanhal/module/HALClassIds.h"

namespace {

int hold()
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    IZBRHAL *hal = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ZBRHALPQMT[7], nullptr, CLSCTX_LOCAL_SERVER, IID_IZBRHAL,
                                reinterpret_cast<void **>(&hal))))
        return 2;
    VARIANT pid;
    VariantInit(&pid);
    pid.vt = VT_UI4;
    pid.ulVal = GetCurrentProcessId();
    VARIANT none;
    VariantInit(&none);
    VARIANT out;
    VariantInit(&out);
    BSTR xml = nullptr;
    if (hal->Control(35, nullptr, &xml, &pid, &out) != S_OK
        || hal->Control(14, nullptr, &xml, &none, &out) != S_OK)
        return 3;
    LONG status = 0;
    const HRESULT locked = hal->LockScanner(static_cast<LONG>(pid.ulVal), &status, 5000);
    const HRESULT disabled = hal->Control(33, nullptr, &xml, &pid, &out);
    std::printf("held %ld %ld\n", static_cast<long>(locked), static_cast<long>(disabled));
    std::fflush(stdout);
    for (;;)
        pause();
}

} // namespace

int main(int argc, char **argv)
{
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "hold")
        return hold();
    return 64;
}
