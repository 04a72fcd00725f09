/*
 * scanhalip.dll as its clients meet it: registered through its export, created through
 * COM by its class id, and naming the panel beside the file it was loaded from.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/com/objbase.h"
#include "platform/module/library.h"
#include "platform/oleaut/comptr.h"
#include "platform/world/world.h"

#include "interfaces/hal/ZBRHALClassIds.h"
#include "interfaces/module/IZBRUIModule.h"

#include "tests/support/temp_world.h"

namespace {

using RegisterFn = HRESULT (*)();

// Fixture for the DLL's client-side tests: every test runs with COM initialised multithreaded on
// its thread, and it loads scanhalip.dll either from binDir or from a copy under the world root.
class InProcExportsTest : public testing::Test
{
protected:
    // The assertion demands S_OK exactly, so a thread that already had COM initialised fails the
    // test here instead of running unpaired with TearDown's CoUninitialize.
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
    /* The library stays loaded: the foundation's process state, made once, stays with it. */
    void TearDown() override { CoUninitialize(); }

    /* Loads the library from path and runs its DllRegisterServer. */
    static void Register(const std::filesystem::path &path)
    {
        // The path goes in as UTF-16, the form LoadLibraryW takes here, so long and non-ASCII
        // folders reach the loader unchanged.
        HMODULE module = LoadLibraryW(path.u16string().c_str());
        ASSERT_NE(module, nullptr);
        auto registerServer
            = reinterpret_cast<RegisterFn>(GetProcAddress(module, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        // Registration runs in the library loaded from this exact path; the handle is freed
        // afterwards, so the later COM creation loads the library again through the class id.
        EXPECT_EQ(registerServer(), S_OK);
        FreeLibrary(module);
    }

    // Creates the class in-process by CLSID_ZBRHALPQMTInProc and asks its IZBRUIModule for
    // DLLPath; a failed creation or a null path yields an empty string, so the caller's comparison
    // fails instead of dereferencing null.
    static std::u16string PanelPath()
    {
        platform::ComPtr<IZBRUIModule> ui;
        EXPECT_EQ(CoCreateInstance(CLSID_ZBRHALPQMTInProc, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IZBRUIModule, reinterpret_cast<void **>(&ui)),
                  S_OK);
        if (!ui)
            return {};
        BSTR path = nullptr;
        EXPECT_EQ(ui->DLLPath(&path), S_OK);
        // The BSTR is owned from here on; the string is copied on the next line before `owned`
        // frees it.
        platform::UniqueBstr owned(path);
        return path ? std::u16string(path) : std::u16string();
    }
};

TEST_F(InProcExportsTest, ARegisteredLibraryServesItsClassAndNamesThePanelBesideIt)
{
    Register(scanstack::test::binDir() / "scanhalip.dll");
    EXPECT_EQ(PanelPath(), (scanstack::test::binDir() / "scanpanel.dll").u16string());
}

TEST_F(InProcExportsTest, ALibraryLoadedFromAnotherFolderNamesThatFolder)
{
    // A copy under Drivers is registered, and the test expects the panel path to follow that
    // copy's folder instead of binDir.
    const std::filesystem::path drivers = platform::world::root() / "Drivers";
    std::filesystem::create_directories(drivers);
    std::filesystem::copy_file(scanstack::test::binDir() / "scanhalip.dll",
                               drivers / "scanhalip.dll");
    Register(drivers / "scanhalip.dll");
    EXPECT_EQ(PanelPath(), (drivers / "scanpanel.dll").u16string());
}

/* A path too long to register still lets the library unregister, which needs no path. */
TEST_F(InProcExportsTest, ALibraryOnALongPathUnregistersThoughItCannotRegister)
{
    // Each step adds a separator and 40 characters; a 30-character root grows to 276 after six
    // steps and 317 after seven, so the loop stops at 317.
    std::filesystem::path folder = platform::world::root();
    while (folder.native().size() < 300)
        folder /= std::string(40, 'd');
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(scanstack::test::binDir() / "scanhalip.dll",
                               folder / "scanhalip.dll");
    HMODULE module = LoadLibraryW((folder / "scanhalip.dll").u16string().c_str());
    ASSERT_NE(module, nullptr);
    const auto registerServer
        = reinterpret_cast<RegisterFn>(GetProcAddress(module, "DllRegisterServer"));
    const auto unregisterServer
        = reinterpret_cast<RegisterFn>(GetProcAddress(module, "DllUnregisterServer"));
    ASSERT_TRUE(registerServer && unregisterServer);
    // Registration of this over-long path must answer E_FAIL, while unregistration must still
    // succeed.
    EXPECT_EQ(registerServer(), E_FAIL);
    EXPECT_EQ(unregisterServer(), S_OK);
    FreeLibrary(module);
}

TEST_F(InProcExportsTest, OnlyTheEntryPointsLeaveTheLibrary)
{
    HMODULE module
        = LoadLibraryW((scanstack::test::binDir() / "scanhalip.dll").u16string().c_str());
    ASSERT_NE(module, nullptr);
    for (const char *name : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer",
                             "DllUnregisterServer", "DllInstall"})
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    // These names must not be found: the library exports only the five COM entry points, though
    // FormatString is linked in for its own use.
    for (const char *name : {"DllMain", "StartDiagSink", "FormatString"})
        EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
    FreeLibrary(module);
}

} // namespace
