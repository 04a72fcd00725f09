/*
 * A second client process of the HAL's end-to-end tests.
 *
 *   hal_e2e_client hold     opens the scanner of instance 7, locks it and disables the
 *                           service's button polling, prints "held <lock result> <disable
 *                           result>" and waits until it is killed
 *   hal_e2e_client disable  opens the scanner and disables the service's button polling
 *                           without locking it, prints "disabled <result>" and waits until
 *                           it is killed
 *   hal_e2e_client read [unlock|close]
 *                           opens and locks the scanner, reads into buffers of its own (the
 *                           HAL marks it as reading) and prints "reading <read result>"; with
 *                           unlock or close it then waits for SIGUSR1, unlocks the scanner or
 *                           closes it (code 15) and prints "unlocked <result>" or "closed
 *                           <result>"; then it waits until it is killed
 *   hal_e2e_client open-at MS
 *                           creates its HAL object and records its process, waits until the
 *                           real-time clock reaches MS (milliseconds since the epoch), opens
 *                           the scanner and prints "opened <result>"
 *   hal_e2e_client loop N MARKER
 *                           opens the scanner and N times locks it (1000 ms), asks for the
 *                           scanner's information and unlocks it, retrying a lock refused
 *                           with 170; while it holds the lock the file MARKER exists, made by
 *                           it alone (a second holder finds it there). Prints "looped <locks>
 *                           <busy answers> <overlaps> <failed calls>"
 */
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <thread>
#include <unistd.h>

#include "platform/com/objbase.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/oleaut/variant.h"

#include "interfaces/hal/IZBRHAL.h"
#include "interfaces/imaging/IRasterBlocks.h"
#include "interfaces/imaging/IVBuffer.h"
#include "interfaces/imaging/ImagingIdentifiers.h"

#include "peers/imaging/register/ImagingRegistration.h"
#include "peers/imaging/testing/ImagingTestSupport.h"
#include "scanhal/module/HALClassIds.h"

namespace {

VARIANT OwnPid()
{
    VARIANT pid;
    VariantInit(&pid);
    pid.vt = VT_UI4;
    pid.ulVal = GetCurrentProcessId();
    return pid;
}

/* One control code without buffers; its XML out is freed. */
HRESULT Plain(IZBRHAL *hal, LONG code)
{
    VARIANT none;
    VariantInit(&none);
    VARIANT out;
    VariantInit(&out);
    BSTR xml = nullptr;
    const HRESULT hr = hal->Control(code, nullptr, &xml, &none, &out);
    SysFreeString(xml);
    VariantClear(&out);
    return hr;
}

/* A HAL object of instance 7 with this process's id recorded; nullptr on any failure. */
IZBRHAL *IdentifiedHal()
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return nullptr;
    IZBRHAL *hal = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ZBRHALPQMT[7], nullptr, CLSCTX_LOCAL_SERVER, IID_IZBRHAL,
                                reinterpret_cast<void **>(&hal))))
        return nullptr;
    VARIANT pid = OwnPid();
    VARIANT out;
    VariantInit(&out);
    BSTR xml = nullptr;
    return hal->Control(35, nullptr, &xml, &pid, &out) == S_OK ? hal : nullptr;
}

/* The same with the scanner opened. */
IZBRHAL *OpenedHal()
{
    IZBRHAL *hal = IdentifiedHal();
    return hal && Plain(hal, 14) == S_OK ? hal : nullptr;
}

/* The same, locked; the lock's result in locked. */
IZBRHAL *LockedHal(HRESULT &locked)
{
    IZBRHAL *hal = OpenedHal();
    if (!hal)
        return nullptr;
    LONG status = 0;
    locked = hal->LockScanner(static_cast<LONG>(GetCurrentProcessId()), &status, 5000);
    return hal;
}

[[noreturn]] void WaitToBeKilled()
{
    std::fflush(stdout);
    for (;;)
        pause();
}

/* Code 33 with this process's id. */
HRESULT DisableButtons(IZBRHAL *hal)
{
    VARIANT pid = OwnPid();
    VARIANT out;
    VariantInit(&out);
    BSTR xml = nullptr;
    return hal->Control(33, nullptr, &xml, &pid, &out);
}

int hold()
{
    HRESULT locked = E_FAIL;
    IZBRHAL *hal = LockedHal(locked);
    if (!hal)
        return 3;
    const HRESULT disabled = DisableButtons(hal);
    std::printf("held %ld %ld\n", static_cast<long>(locked), static_cast<long>(disabled));
    WaitToBeKilled();
}

int disable()
{
    IZBRHAL *hal = OpenedHal();
    if (!hal)
        return 3;
    std::printf("disabled %ld\n", static_cast<long>(DisableButtons(hal)));
    WaitToBeKilled();
}

/* After SIGUSR1: the reader's unlock or close, printed. */
void endReading(IZBRHAL *hal, std::string_view then)
{
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    int signal = 0;
    std::fflush(stdout);
    sigwait(&usr1, &signal);
    LONG status = 0;
    if (then == "unlock") {
        std::printf("unlocked %ld\n", static_cast<long>(hal->UnlockScanner(&status)));
    } else {
        VARIANT none;
        VariantInit(&none);
        VARIANT out;
        VariantInit(&out);
        BSTR xml = nullptr;
        std::printf("closed %ld\n",
                    static_cast<long>(hal->Control(15, nullptr, &xml, &none, &out)));
    }
}

int read(std::string_view then)
{
    /* Blocked before any thread starts, so that every thread leaves it to sigwait. */
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    HRESULT locked = E_FAIL;
    IZBRHAL *hal = LockedHal(locked);
    if (!hal || locked != S_OK || FAILED(imaging::registerImagingFramework()))
        return 3;
    IRasterBlocks *blocks = nullptr;
    IVBuffer *meta = nullptr;
    BSTR metaName = SysAllocString(u"Meta");
    if (FAILED(CoCreateInstance(CLSID_RasterBlocks, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IRasterBlocks, reinterpret_cast<void **>(&blocks)))
        || FAILED(blocks->Allocate(4, 1 << 20))
        || FAILED(CoCreateInstance(CLSID_VBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVBuffer,
                                   reinterpret_cast<void **>(&meta)))
        || FAILED(meta->Create(2 << 20, metaName)))
        return 4;
    BSTR raster = SysAllocString(imaging::testing::bufferName(blocks).c_str());
    BSTR metaBuffer = SysAllocString(imaging::testing::bufferName(meta).c_str());
    const HRESULT hr = hal->Read(raster, metaBuffer, 1);
    std::printf("reading %ld\n", static_cast<long>(hr));
    if (then == "unlock" || then == "close")
        endReading(hal, then);
    WaitToBeKilled();
}

int openAt(long long epochMs)
{
    IZBRHAL *hal = IdentifiedHal();
    if (!hal)
        return 3;
    std::this_thread::sleep_until(
        std::chrono::system_clock::time_point(std::chrono::milliseconds(epochMs)));
    std::printf("opened %ld\n", static_cast<long>(Plain(hal, 14)));
    std::fflush(stdout);
    hal->Release();
    return 0;
}

int loop(int count, const char *marker)
{
    IZBRHAL *hal = OpenedHal();
    if (!hal)
        return 3;
    const LONG self = static_cast<LONG>(GetCurrentProcessId());
    int locks = 0, busy = 0, overlaps = 0, failed = 0;
    while (locks < count && failed == 0) {
        LONG status = 0;
        const HRESULT locked = hal->LockScanner(self, &status, 1000);
        if (locked == 170) {
            ++busy;
            continue;
        }
        if (locked != S_OK) {
            ++failed;
            break;
        }
        ++locks;
        const int held = open(marker, O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (held < 0)
            ++overlaps;
        if (Plain(hal, 4) != S_OK)
            ++failed;
        if (held >= 0) {
            close(held);
            unlink(marker);
        }
        if (hal->UnlockScanner(&status) != S_OK)
            ++failed;
    }
    std::printf("looped %d %d %d %d\n", locks, busy, overlaps, failed);
    std::fflush(stdout);
    Plain(hal, 15);
    hal->Release();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "hold")
        return hold();
    if (mode == "disable")
        return disable();
    if (mode == "read")
        return read(argc > 2 ? argv[2] : "");
    if (mode == "open-at" && argc > 2)
        return openAt(std::atoll(argv[2]));
    if (mode == "loop" && argc > 3)
        return loop(std::atoi(argv[2]), argv[3]);
    return 64;
}
