/*
 * Tests COM activation against com_test_server.dll and against class objects registered in
 * process. Helpers write a class id's InprocServer32 default value under HKEY_CLASSES_ROOT so that
 * CoCreateInstance can find the library. The Activation fixture joins the multithreaded apartment
 * before each test and leaves it afterwards. The tests cover the per-thread apartment join rules,
 * creation and unloading through CoFreeUnusedLibraries, the codes of failed activations, and
 * in-process registrations that take precedence until they are revoked.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/com/objbase.h"
#include "platform/com/tests/test_widget.h"
#include "platform/module/library.h"
#include "platform/registry/winreg.h"
#include "platform/text/utf.h"

#include "tests/support/temp_world.h"

namespace {

// Builds "CLSID\{...}\InprocServer32" for a class id. The buffer holds the 38 characters of the
// braced GUID text plus its terminator.
std::u16string clsidKey(REFCLSID clsid)
{
    WCHAR text[39];
    StringFromGUID2(clsid, text, 39);
    return u"CLSID\\" + std::u16string(text) + u"\\InprocServer32";
}

// Creates the class's InprocServer32 key if needed and stores the library path as its REG_SZ
// default value. The size counts the terminating null, so a 19-character path gives (19 + 1) * 2 =
// 40 bytes. ASSERT_EQ in a void helper only returns from this helper, so the calling test goes on
// after a failure here.
void registerServer(REFCLSID clsid, const std::u16string &path)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, clsidKey(clsid).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(path.c_str()),
                             static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Path of the test server next to the test binaries, in UTF-16 for the registry calls and
// GetModuleHandleW.
std::u16string testServerPath()
{
    return platform::toUtf16((scanstack::test::binDir() / "com_test_server.dll").string());
}

// Each test of this fixture runs inside the multithreaded apartment. TearDown's CoUninitialize
// balances the S_OK join of SetUp.
class Activation : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
    void TearDown() override { CoUninitialize(); }
};

} // namespace

// A non-null reserved pointer is refused outright. After the thread joins a single-threaded
// apartment, a repeat join answers S_FALSE and a request for the multithreaded one answers
// RPC_E_CHANGED_MODE. The two CoUninitialize calls balance the S_OK and S_FALSE joins.
TEST(Apartment, JoinRulesPerThread)
{
    EXPECT_EQ(CoInitializeEx(reinterpret_cast<void *>(1), COINIT_MULTITHREADED), E_INVALIDARG);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    CoUninitialize();
    /* Left the apartment and no MTA exists: activation is refused. */
    void *object = reinterpret_cast<void *>(1);
    // The out pointer starts non-null, so the next check proves that a refused activation clears
    // it.
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
        CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    // Having fully left, the thread can join the multithreaded apartment again.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
}

TEST_F(Activation, CreatesThroughTheRegistryAndUnloadsWhenUnused)
{
    registerServer(CLSID_TestWidget, testServerPath());
    ITestWidget *widget = nullptr;
    ASSERT_EQ(
        CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&widget)),
        S_OK);
    LONG sum = 0;
    // The server computes 2 + 40 and writes 42 through the out pointer.
    EXPECT_EQ(widget->Add(2, 40, &sum), S_OK);
    EXPECT_EQ(sum, 42);

    /* Dual interface without late binding. */
    IDispatch *dispatch = nullptr;
    // The widget also answers IDispatch but has no type information: GetTypeInfoCount replaces the
    // starting 7 with 0, and Invoke is not implemented.
    ASSERT_EQ(widget->QueryInterface(IID_PPV_ARGS(&dispatch)), S_OK);
    UINT count = 7;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(
        dispatch->Invoke(0, GUID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
        E_NOTIMPL);
    dispatch->Release();

    // The widget does not expose its class factory, and the failed query leaves the out pointer
    // null.
    IClassFactory *wrong = nullptr;
    EXPECT_EQ(widget->QueryInterface(IID_PPV_ARGS(&wrong)), E_NOINTERFACE);
    EXPECT_EQ(wrong, nullptr);

    const std::u16string path = testServerPath();
    // While the widget lives, its module lock keeps the server loaded. After Release the server
    // reports it can unload, so the second CoFreeUnusedLibraries removes it and GetModuleHandleW
    // finds nothing.
    CoFreeUnusedLibraries();
    EXPECT_NE(GetModuleHandleW(path.c_str()), nullptr) << "unloaded while a widget lives";
    widget->Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
}

// Three class ids that differ in their last group: one points at a library that does not exist,
// one at a library without DllGetClassObject, and one is never registered.
TEST_F(Activation, FailuresAnswerTheirCodes)
{
    const CLSID missingLibrary = platform::guidFromText("11111111-2222-3333-4444-555555555555");
    const CLSID noExport = platform::guidFromText("11111111-2222-3333-4444-666666666666");
    const CLSID unregistered = platform::guidFromText("11111111-2222-3333-4444-777777777777");
    registerServer(missingLibrary, u"no_such_server.dll");
    // libplatform.so loads but lacks DllGetClassObject, which is answered with CO_E_ERRORINDLL.
    registerServer(noExport,
                   platform::toUtf16((scanstack::test::binDir() / "libplatform.so").string()));

    // The local-server case reuses a class that has only an InprocServer32 key. Asking for
    // CLSCTX_LOCAL_SERVER therefore answers REGDB_E_CLASSNOTREG, not the missing-module error.
    struct Case {
        const char *name;
        CLSID clsid;
        DWORD context;
        HRESULT expected;
    } cases[] = {
        {"unregistered", unregistered, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
        {"library missing", missingLibrary, CLSCTX_INPROC_SERVER,
         HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
        {"no DllGetClassObject", noExport, CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},
        {"local server only", missingLibrary, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
    };
    // SCOPED_TRACE adds the case name to any failure reported in this iteration.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        void *object = reinterpret_cast<void *>(1);
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, c.context, IID_IUnknown, &object), c.expected);
        EXPECT_EQ(object, nullptr);
    }
    // A null out pointer is answered with E_POINTER even for an unregistered class, ahead of
    // REGDB_E_CLASSNOTREG.
    EXPECT_EQ(CoCreateInstance(unregistered, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
              E_POINTER);
}

// A factory taken from the registered library is registered again in process under an alias that
// has no registry key. CoCreateInstance on the alias can succeed only through that registration.
TEST_F(Activation, RegisteredClassObjectsComeFirstUntilRevoked)
{
    registerServer(CLSID_TestWidget, testServerPath());
    /* The library's own factory, registered in process under another class id. */
    const CLSID alias = platform::guidFromText("22222222-3333-4444-5555-666666666666");
    IClassFactory *factory = nullptr;
    ASSERT_EQ(
        CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)),
        S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(
        CoRegisterClassObject(alias, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
        S_OK);
    // The widget is still created through the alias after this Release, so the registration keeps
    // the factory usable without the test's reference.
    factory->Release();

    ITestWidget *widget = nullptr;
    ASSERT_EQ(CoCreateInstance(alias, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&widget)), S_OK);
    widget->Release();

    // A cookie is good for one revoke; the second revoke answers CO_E_OBJNOTREG. The alias then
    // falls back to the registry, where it is unknown.
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
    void *object = nullptr;
    EXPECT_EQ(CoCreateInstance(alias, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
}
