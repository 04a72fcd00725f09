/*
 * Builds and tears down the HAL test world and gives its clients their calls. SetUp puts the
 * binary directory first on PATH, starts scansim and checks its ready line, copies the HAL
 * executable into the model's folder under the service's name, then initializes COM; TearDown
 * undoes COM, kills the service and ends scansim. startService registers the executable as a
 * service, starts it through scmctl and waits for its class socket. Clients come from
 * CoCreateInstance of instance 7's class and are driven through Control.
 */
#include "scanhal/main/tests/HALE2ESupport.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include <sys/socket.h>

#include "platform/base/unix_socket.h"
#include "platform/base/winerror.h"
#include "platform/com/objbase.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/oleaut/variant.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "interfaces/lld/LLDPresentEvent.h"

#include "foundation/util/MakerFolders.h"

#include "scanhal/module/HALClassIds.h"
#include "scanhal/module/HALInstance.h"
#include "tests/support/temp_world.h"
#include "tests/support/test_service.h"

namespace hal_e2e {

using namespace std::chrono_literals;

bool WaitUntil(const std::function<bool()> &predicate, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 20 ms; once the deadline passes the predicate is asked once more, so a condition
    // that turns true at the deadline still counts.
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return predicate();
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

void HALWorld::SetUp()
{
    /* The driver library beside the other programs, found by its plain name. */
    const std::string bin = scanstack::test::binDir().string();
    const char *oldPath = getenv("PATH");
    // With PATH unset the value becomes the bin directory followed by an empty entry, as in
    // "bin:".
    path_ = std::make_unique<platform::test::ScopedVariable>(
        "PATH", (bin + ":" + (oldPath ? oldPath : "")).c_str());

    scansim_
        = std::make_unique<LineChild>("scansim", std::vector<std::string> {"--instance", "e2e"});
    const auto ready = scansim_->readLine();
    ASSERT_TRUE(ready) << "scansim did not start";
    // Each UTF-16 unit of the symbolic name is copied into a char, which holds because the name is
    // plain ASCII.
    ASSERT_EQ(*ready, "scansim ready " + std::string(kSymbolicName.begin(), kSymbolicName.end()));

    std::u16string folder;
    ASSERT_TRUE(GetProgramFilesX86Folder(u"PQMT", folder));
    std::filesystem::create_directories(std::string(folder.begin(), folder.end()));
    exePath_ = std::filesystem::path(std::string(folder.begin(), folder.end()))
        / (kServiceName + ".exe");
    // copy_file without options fails when the target exists, so the folder must hold no earlier
    // copy.
    std::filesystem::copy_file(scanstack::test::binDir() / "scanhal", exePath_);

    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    // Set only after a successful init, so TearDown calls CoUninitialize only when it is owed,
    // even after an earlier assertion left SetUp.
    comInitialized_ = true;
}

void HALWorld::TearDown()
{
    if (comInitialized_)
        CoUninitialize();
    scanstack::test::killService(kServiceName);
    scansim_.reset();
}

std::string HALWorld::simControl(const std::string &line)
{
    return scanstack::test::runProgram("scansim", {"--control", "e2e", line}).out;
}

int HALWorld::runHal(const std::vector<std::string> &args)
{
    return scanstack::test::runProgram(exePath_.string(), args).exitCode;
}

void HALWorld::startService()
{
    // The -Service registration must come before scmctl can start the service.
    ASSERT_EQ(runHal({"-Service"}), 0);
    const auto started = scanstack::test::runProgram("scmctl", {"start", kServiceName});
    ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
    ASSERT_TRUE(scanstack::test::waitForServiceState(kServiceName, 4 /* running */));
    ASSERT_TRUE(waitForClass());
}

bool HALWorld::waitForClass()
{
    const std::filesystem::path endpoint = platform::world::runDir() / "com"
        / (platform::toUtf8(GuidText(CLSID_ZBRHALPQMT[7])) + ".sock");
    return WaitUntil(
        [&] { return static_cast<bool>(platform::connectUnixSocket(endpoint, SOCK_STREAM)); });
}

platform::ComPtr<IZBRHAL> HALWorld::createHal(HRESULT *phr)
{
    platform::ComPtr<IZBRHAL> hal;
    const HRESULT hr = CoCreateInstance(CLSID_ZBRHALPQMT[7], nullptr, CLSCTX_LOCAL_SERVER,
                                        IID_IZBRHAL, reinterpret_cast<void **>(&hal));
    // With phr the caller judges the result; without it any result but S_OK fails the test. Either
    // way the pointer may be null.
    if (phr)
        *phr = hr;
    else
        EXPECT_EQ(hr, S_OK);
    return hal;
}

HRESULT Control(IZBRHAL *hal, LONG code, std::optional<DWORD> value)
{
    VARIANT in;
    VariantInit(&in);
    if (value) {
        in.vt = VT_UI4;
        in.ulVal = *value;
    }
    VARIANT out;
    VariantInit(&out);
    BSTR xml = nullptr;
    // The input string is null; the returned string and variant are freed at once, and
    // VariantClear is valid on an untouched variant because of VariantInit.
    const HRESULT hr = hal->Control(code, nullptr, &xml, &in, &out);
    SysFreeString(xml);
    VariantClear(&out);
    return hr;
}

platform::ComPtr<IZBRHAL> HALWorld::openedHal()
{
    platform::ComPtr<IZBRHAL> hal = createHal();
    // On a null object no calls are made; callers check the null with ASSERT_TRUE.
    if (hal) {
        EXPECT_EQ(setProcessId(hal), S_OK);
        EXPECT_EQ(open(hal), S_OK);
    }
    return hal;
}

void HALWorld::expectLockAndUnlock(IZBRHAL *hal)
{
    LONG status = -1;
    EXPECT_EQ(hal->LockScanner(static_cast<LONG>(GetCurrentProcessId()), &status, 5000), S_OK);
    EXPECT_EQ(hal->UnlockScanner(&status), S_OK);
}

HRESULT HALWorld::setProcessId(IZBRHAL *hal)
{
    return Control(hal, 35, GetCurrentProcessId());
}

HRESULT HALWorld::open(IZBRHAL *hal)
{
    return Control(hal, 14, std::nullopt);
}

bool HALWorld::online()
{
    platform::UniqueKernelHandle event(
        OpenEventW(SYNCHRONIZE, FALSE, GetPresentEventName(kSymbolicName).c_str()));
    // A zero timeout only polls; an event that cannot be opened counts as offline.
    return event && WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0;
}

} // namespace hal_e2e
