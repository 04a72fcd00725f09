/*
 * The module object's registration and class object, linked in: the registered library is
 * the running program.
 */
#include <gtest/gtest.h>

#include "platform/com/class_factory.h"
#include "platform/com/objbase.h"
#include "platform/oleaut/comptr.h"

#include "interfaces/hal/IZBRHAL.h"
#include "interfaces/hal/ZBRHALClassIds.h"
#include "interfaces/module/IZBRMemMgr.h"
#include "interfaces/module/IZBRModule.h"
#include "interfaces/module/IZBRUIModule.h"

#include "scanhalip/inproc/BracedGuidText.h"
#include "scanhalip/server/CZBRHALPQMTInProcModule.h"
#include "scanhalip/server/ZBRHALPQMTInProcIds.h"
#include "scanhalip/server/tests/RegistryReading.h"
#include "tests/support/temp_world.h"

namespace inproc_test {
namespace {

// Every key the tests check sits under HKEY_CLASSES_ROOT and is built from the braced text of a
// class, application or library id, so each key follows that id's value.
const std::u16string kClassKey = u"CLSID\\" + BracedGuidText(CLSID_ZBRHALPQMTInProc);
const std::u16string kAppIdKey = u"AppID\\" + BracedGuidText(APPID_ZBRHALPQMTInProc);
const std::u16string kTypeLibKey = u"TypeLib\\" + BracedGuidText(LIBID_ZBRHALPQMTInProcLib);
const std::u16string kProgId = u"ZBRHALPQMTInProc.ZBRHALPQMTInProc";
const std::u16string kCategoryKey
    = kClassKey + u"\\Implemented Categories\\" + BracedGuidText(CATID_ZBRModule);

// Every test goes through this one module instance, so registration, lock counts and
// DllCanUnloadNow answers carry from one call to the next.
CZBRHALPQMTInProcModule &Module()
{
    return CZBRHALPQMTInProcModule::Instance();
}

TEST(RegistrationTest, RegistersTheScriptsAndRemovesAllButTheRoots)
{
    // ASSERT rather than EXPECT, because without a registration every check below would fail for
    // the same cause.
    ASSERT_EQ(Module().DllRegisterServer(), S_OK);
    const HKEY hkcr = HKEY_CLASSES_ROOT;
    const std::u16string clsid = BracedGuidText(CLSID_ZBRHALPQMTInProc);
    // Each row names a key, a value name (nullptr for the default value) and the string it must
    // hold, and is read back through StringValue.
    const struct {
        std::u16string key;
        const WCHAR *value;
        std::u16string content;
    } expected[] = {
        {kAppIdKey, nullptr, u"scanhalip"},
        {u"AppID\\scanhalip.DLL", u"AppID", BracedGuidText(APPID_ZBRHALPQMTInProc)},
        {kProgId + u".1", nullptr, u"ZBRHALPQMTInProc Class"},
        {kProgId + u".1\\CLSID", nullptr, clsid},
        {kProgId, nullptr, u"ZBRHALPQMTInProc Class"},
        {kProgId + u"\\CLSID", nullptr, clsid},
        {kProgId + u"\\CurVer", nullptr, kProgId + u".1"},
        {kClassKey, nullptr, u"ZBRHALPQMTInProc Class"},
        {kClassKey, u"ProgID", kProgId + u".1"},
        {kClassKey, u"VersionIndependentProgID", kProgId},
        {kClassKey + u"\\InprocServer32", nullptr,
         (scanstack::test::binDir() / "scanhalip_server_test").u16string()},
        {kClassKey + u"\\InprocServer32", u"ThreadingModel", u"Both"},
        {kClassKey + u"\\TypeLib", nullptr, BracedGuidText(LIBID_ZBRHALPQMTInProcLib)},
        {kTypeLibKey + u"\\1.0", nullptr, u"ZBRHALPQMTInProc 1.0 Type Library"},
        {kTypeLibKey + u"\\1.0\\0\\win32", nullptr,
         (scanstack::test::binDir() / "scanhalip_server_test").u16string()},
    };
    for (const auto &e : expected) {
        // The key is narrowed one char at a time into the trace, so a failing row shows which key
        // it was.
        SCOPED_TRACE(testing::Message() << std::string(e.key.begin(), e.key.end()));
        EXPECT_EQ(StringValue(hkcr, e.key, e.value), e.content);
    }
    // These two keys carry no value, so only their existence is checked; the category key lies
    // under the class key.
    EXPECT_TRUE(KeyExists(hkcr, kClassKey + u"\\Programmable"));
    EXPECT_TRUE(KeyExists(hkcr, kCategoryKey));
    // The AppID link is written only under AppID\scanhalip.DLL and never as a value of the class
    // key.
    EXPECT_FALSE(StringValue(hkcr, kClassKey, u"AppID").has_value());

    // Unregistering removes the product's own keys; the loop after it checks that the shared roots
    // they hung from remain.
    ASSERT_EQ(Module().DllUnregisterServer(), S_OK);
    for (const std::u16string &gone :
         {kClassKey, kAppIdKey, std::u16string(u"AppID\\scanhalip.DLL"), kProgId, kProgId + u".1",
          kTypeLibKey})
        EXPECT_FALSE(KeyExists(hkcr, gone)) << std::string(gone.begin(), gone.end());
    for (const WCHAR *root : {u"AppID", u"CLSID", u"TypeLib"})
        EXPECT_TRUE(KeyExists(hkcr, root));

    /* Registering twice, and unregistering what is gone, both succeed. */
    EXPECT_EQ(Module().DllRegisterServer(), S_OK);
    // The second registration overwrites what the first wrote and still returns S_OK.
    EXPECT_EQ(Module().DllRegisterServer(), S_OK);
    EXPECT_EQ(Module().DllUnregisterServer(), S_OK);
    // This runs when the keys are already gone, and absent keys still give S_OK.
    EXPECT_EQ(Module().DllUnregisterServer(), S_OK);
}

TEST(RegistrationTest, DllInstallRegistersForTheUserOnlyWithTheWordUser)
{
    // The per-user tree is HKCU\Software\Classes and the machine tree is HKLM\SOFTWARE\Classes;
    // HKEY_CLASSES_ROOT shows both merged.
    const std::u16string userClass = u"Software\\Classes\\" + kClassKey;
    const std::u16string machineClass = u"SOFTWARE\\Classes\\" + kClassKey;
    const struct {
        const WCHAR *cmdLine;
        bool perUser;
    } cases[] = {{u"USER", true}, {u"user", true}, {u"users", false}, {nullptr, false}};
    // Only the exact word "user", in any case, selects per-user registration; "users" and a null
    // command line both register for the machine.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cmdLine ? "given" : "none");
        ASSERT_EQ(Module().DllInstall(TRUE, c.cmdLine), S_OK);
        EXPECT_EQ(KeyExists(HKEY_CURRENT_USER, userClass + u"\\InprocServer32"), c.perUser);
        EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, machineClass + u"\\InprocServer32"), !c.perUser);
        // Uninstalling with the same command line must clear the class key from the merged view,
        // so the next case starts with nothing registered.
        ASSERT_EQ(Module().DllInstall(FALSE, c.cmdLine), S_OK);
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
    }
    /* The mode lasts for the call. */
    ASSERT_EQ(Module().DllInstall(TRUE, u"user"), S_OK);
    // A plain DllRegisterServer after a per-user DllInstall writes to the machine tree again, so
    // per-user mode does not carry over into later calls.
    ASSERT_EQ(Module().DllRegisterServer(), S_OK);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, machineClass));
}

TEST(RegistrationTest, TheClassObjectMakesObjectsThatKeepTheModuleInUse)
{
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    platform::ComPtr<IClassFactory> factory;
    // Another class id is refused, because this module's class object serves only
    // CLSID_ZBRHALPQMTInProc.
    EXPECT_EQ(Module().DllGetClassObject(CLSID_ZBRHALPQMT[0], IID_IClassFactory,
                                         reinterpret_cast<void **>(&factory)),
              CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(Module().DllGetClassObject(CLSID_ZBRHALPQMTInProc, IID_IClassFactory,
                                         reinterpret_cast<void **>(&factory)),
              S_OK);
    platform::ComPtr<IZBRHAL> hal;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IZBRHAL, reinterpret_cast<void **>(&hal)), S_OK);
    // Once the factory is released, only the created object is left, and it alone must keep
    // DllCanUnloadNow at S_FALSE.
    factory.Release();
    EXPECT_EQ(Module().DllCanUnloadNow(), S_FALSE);

    platform::ComPtr<IDispatch> dispatch;
    platform::ComPtr<IZBRModule> module;
    platform::ComPtr<IZBRMemMgr> memMgr;
    platform::ComPtr<IZBRUIModule> uiModule;
    ASSERT_EQ(hal.QueryInterface(&dispatch), S_OK);
    ASSERT_EQ(hal.QueryInterface(&module), S_OK);
    ASSERT_EQ(hal.QueryInterface(&memMgr), S_OK);
    ASSERT_EQ(hal.QueryInterface(&uiModule), S_OK);
    // The IDispatch pointer is the IZBRHAL pointer itself, so IDispatch is answered through the
    // IZBRHAL interface.
    EXPECT_EQ(static_cast<IDispatch *>(dispatch), static_cast<IDispatch *>(hal.operator->()));

    /* Control through either interface is the one operation. */
    BSTR out = nullptr;
    VARIANT buf;
    VariantInit(&buf);
    // Control code 0 returns a HALIDList document in out; the same VARIANT serves both as buffer
    // arguments.
    ASSERT_EQ(module->Control(0, nullptr, &out, &buf, &buf), S_OK);
    platform::UniqueBstr list(out);
    // An rfind at position 0 is a starts-with test: it is 0 only when the document opens with that
    // tag.
    EXPECT_EQ(std::u16string(out).rfind(u"<HALIDList ScannerModel=\"PQMT\">", 0), 0u);
    EXPECT_EQ(module->Control(15, nullptr, &out, &buf, &buf), E_NOTIMPL);

    // Every interface obtained from hal is released before DllCanUnloadNow is asked, since each
    // one holds the object.
    dispatch.Release();
    module.Release();
    memMgr.Release();
    uiModule.Release();
    hal.Release();
    EXPECT_EQ(Module().DllCanUnloadNow(), S_OK);
    CoUninitialize();
}

namespace {

/* A HAL that notes, as it goes, whether the library could be unloaded at that moment. */
class UnloadWitnessHAL final : public platform::ComObject<platform::DispatchNotImplemented<IZBRHAL>>
{
public:
    // The answer is taken while the witness is being destroyed, so the test can see whether the
    // library still counted as in use at that moment.
    ~UnloadWitnessHAL() override { unloadAnswer = Module().DllCanUnloadNow(); }

    HRESULT STDMETHODCALLTYPE LockScanner(LONG, LONG *, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UnlockScanner(LONG *) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Control(LONG, BSTR, BSTR *, VARIANT *, VARIANT *) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Read(BSTR, BSTR, LONG) override { return S_OK; }

    // It starts as E_UNEXPECTED, so a destructor that never ran cannot be mistaken for either real
    // answer.
    static inline HRESULT unloadAnswer = E_UNEXPECTED;
};

// A fixed class id under which the witness HAL is registered for the test.
constexpr CLSID kWitnessClass = platform::guidFromText("3C1D5E7F-9A2B-4C6D-8E0F-1A3B5C7D9E11");

/* An outer object that aggregates the in-process HAL and counts its own references. */
class Outer final : public IUnknown
{
public:
    // Only IUnknown is answered here; every other interface goes to the inner object, which is how
    // the aggregate's interfaces are reached.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override
    {
        if (riid == IID_IUnknown) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Release never deletes anything, because Outer lives on the stack; refs only counts.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }

    IUnknown *inner = nullptr;
    // It starts at 1 for the stack object's own reference, so a count of 1 means no interface is
    // still held.
    ULONG refs = 1;
};

platform::ComPtr<IClassFactory> InProcFactory()
{
    platform::ComPtr<IClassFactory> factory;
    EXPECT_EQ(Module().DllGetClassObject(CLSID_ZBRHALPQMTInProc, IID_IClassFactory,
                                         reinterpret_cast<void **>(&factory)),
              S_OK);
    return factory;
}

} // namespace

TEST(RegistrationTest, AnOuterObjectAggregatesTheClass)
{
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    {
        platform::ComPtr<IClassFactory> factory = InProcFactory();
        ASSERT_TRUE(factory);
        Outer outer;
        // It starts non-null so the check below proves the refused call cleared the out pointer.
        void *refused = reinterpret_cast<void *>(1);
        // When an outer object is given, asking for anything other than IID_IUnknown is refused
        // with CLASS_E_NOAGGREGATION.
        EXPECT_EQ(factory->CreateInstance(&outer, IID_IZBRHAL, &refused), CLASS_E_NOAGGREGATION);
        EXPECT_EQ(refused, nullptr);
        ASSERT_EQ(
            factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void **>(&outer.inner)),
            S_OK);
        // The inner object alone keeps the module in use, with no factory or interface held.
        EXPECT_EQ(Module().DllCanUnloadNow(), S_FALSE);

        IZBRHAL *hal = nullptr;
        ASSERT_EQ(outer.QueryInterface(IID_IZBRHAL, reinterpret_cast<void **>(&hal)), S_OK);
        // The IZBRHAL interface obtained through the inner object adds its reference to the outer
        // object, raising refs from 1 to 2.
        EXPECT_EQ(outer.refs, 2u) << "the interface counts on the outer object";
        IUnknown *identity = nullptr;
        ASSERT_EQ(hal->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&identity)), S_OK);
        EXPECT_EQ(identity, &outer) << "the aggregate has the outer object's identity";
        identity->Release();
        IZBRModule *module = nullptr;
        ASSERT_EQ(hal->QueryInterface(IID_IZBRModule, reinterpret_cast<void **>(&module)), S_OK);
        BSTR out = nullptr;
        VARIANT buf;
        VariantInit(&buf);
        EXPECT_EQ(module->Control(0, nullptr, &out, &buf, &buf), S_OK);
        SysFreeString(out);
        module->Release();
        hal->Release();
        // Each release through the aggregated interfaces went back to Outer, so only its stack
        // reference is left.
        EXPECT_EQ(outer.refs, 1u);

        // The inner unknown keeps its own count; releasing it to 0 destroys the aggregated object.
        EXPECT_EQ(outer.inner->Release(), 0u);
        outer.inner = nullptr;
    }
    // After the block closes, the aggregate is destroyed and nothing holds the module any longer.
    EXPECT_EQ(Module().DllCanUnloadNow(), S_OK);
    CoUninitialize();
}

/* The bound HAL's proxy is code of this library: the object keeps the library in use until
 * that proxy has gone. */
TEST(RegistrationTest, TheBoundHALGoesWhileTheLibraryIsStillInUse)
{
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // The witness factory counts its locks separately, so registering it does not change the
    // module's own count.
    platform::ModuleLockCount witnessCount;
    platform::ComPtr<IClassFactory> witnessFactory;
    witnessFactory.Attach(new platform::ClassFactory<UnloadWitnessHAL>(witnessCount));
    DWORD cookie = 0;
    // It is registered as the process's local-server class object, so an activation of
    // kWitnessClass made from inside the HAL reaches this factory.
    ASSERT_EQ(CoRegisterClassObject(kWitnessClass, witnessFactory, CLSCTX_LOCAL_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    {
        platform::ComPtr<IClassFactory> factory = InProcFactory();
        ASSERT_TRUE(factory);
        platform::ComPtr<IZBRHAL> hal;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IZBRHAL, reinterpret_cast<void **>(&hal)),
                  S_OK);
        const std::u16string open
            = u"<HAL_CLSID>" + BracedGuidText(kWitnessClass) + u"</HAL_CLSID>";
        platform::UniqueBstr in(SysAllocString(open.c_str()));
        BSTR out = nullptr;
        VARIANT buf;
        VariantInit(&buf);
        // Control code 14 with a HAL_CLSID text makes the in-process HAL create and hold the
        // witness, which is released when hal goes.
        ASSERT_EQ(hal->Control(14, in.get(), &out, &buf, &buf), S_OK);
        SysFreeString(out);
    }
    // S_FALSE means the witness was destroyed while the module still counted as in use, so the
    // bound HAL went before the module's last reference.
    EXPECT_EQ(UnloadWitnessHAL::unloadAnswer, S_FALSE);
    // Only after the whole block has gone may the library be unloaded.
    EXPECT_EQ(Module().DllCanUnloadNow(), S_OK);
    CoRevokeClassObject(cookie);
    CoUninitialize();
}

} // namespace
} // namespace inproc_test
