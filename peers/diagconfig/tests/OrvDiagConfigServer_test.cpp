/*
 * The configuration server through COM: registration by its tool, answers from the file, and
 * the change event when the file changes.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "platform/com/disp_event_sink.h"
#include "platform/com/objbase.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/oleaut/comptr.h"
#include "platform/oleaut/comutil.h"

#include "interfaces/diag/OrvDiagConfig.h"

#include "peers/diagconfig/DiagConfigFile.h"
#include "tests/support/child_process.h"

namespace {

// Replaces the whole configuration file at the default path with the given text, creating its
// folder first. The stream is a temporary, so the file is flushed and closed by the end of the
// statement, before the server is created or a test waits for the change event.
void writeConfig(const std::string &text)
{
    const auto path = DiagConfigFile::defaultPath();
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::trunc) << text;
}

// Runs the registration tool as a child process and answers its exit code, or -1 when wait gives
// no value within 30 seconds, so a tool that hangs fails the caller's assertion instead of
// blocking the test.
int runRegister(const std::vector<std::string> &args)
{
    scanstack::test::ChildProcess tool("diagconfig-register", args);
    return tool.wait(std::chrono::seconds(30)).value_or(-1);
}

// Turns the server's config-changed dispatch into a signal on a kernel event that a test can wait
// on with a timeout.
class ChangeSink final : public platform::DispEventSink
{
public:
    ChangeSink() : DispEventSink(platform::uuidOf<_IOrvDiagConfigEvents>())
    {
        // Auto-reset and initially unsignalled: each successful wait consumes one signal, so the
        // second wait after the rename needs a fresh notification.
        changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    ~ChangeSink() { CloseHandle(changed); }

    HANDLE changed;

protected:
    HRESULT onEvent(DISPID dispid, DISPPARAMS *) override
    {
        // Any other dispatch id is answered as an unknown member and does not signal.
        if (dispid != DISPID_ORVDIAG_CONFIGCHANGED)
            return DISP_E_MEMBERNOTFOUND;
        SetEvent(changed);
        return S_OK;
    }
};

class DiagConfigServer : public testing::Test
{
protected:
    // Registers the server before COM starts, so every test begins with the class registered, even
    // one that runs after RegistrationAndUnloading has unregistered it.
    void SetUp() override
    {
        ASSERT_EQ(runRegister({}), 0);
        // Only exactly S_OK passes, so S_FALSE from a thread already initialized fails the setup.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    }
    void TearDown() override { CoUninitialize(); }

    // Uses EXPECT because gtest's ASSERT works only in functions returning void; on failure the
    // pointer comes back empty and callers stop at ASSERT_TRUE.
    platform::ComPtr<IOrvDiagConfig> create()
    {
        platform::ComPtr<IOrvDiagConfig> config;
        EXPECT_EQ(CoCreateInstance(CLSID_OrvDiagConfig, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&config)),
                  S_OK);
        return config;
    }

    static ULONG level(IOrvDiagConfig *config, const char16_t *feature)
    {
        // A nonzero sentinel, so a call that succeeds without writing the value shows up as a
        // wrong level.
        ULONG value = 0xDEAD;
        EXPECT_EQ(config->GetFeatureLevel(_bstr_t(feature), &value), S_OK);
        return value;
    }

    // The collection arrives as IDispatch and is queried for IOrvDiagFeatures; its items are
    // numbered from 1 to Count inclusive. Afterwards index 0 and Count + 1 must both be rejected
    // with E_INVALIDARG.
    static std::vector<std::u16string> features(IOrvDiagConfig *config, const char16_t *app)
    {
        platform::ComPtr<IDispatch> collection;
        EXPECT_EQ(config->GetFeatures(_bstr_t(app), &collection), S_OK);
        platform::ComPtr<IOrvDiagFeatures> list;
        EXPECT_EQ(collection->QueryInterface(IID_PPV_ARGS(&list)), S_OK);
        LONG count = 0;
        EXPECT_EQ(list->get_Count(&count), S_OK);
        std::vector<std::u16string> names;
        for (LONG i = 1; i <= count; ++i) {
            BSTR name = nullptr;
            EXPECT_EQ(list->GetItem(i, &name), S_OK);
            names.emplace_back(name, SysStringLen(name));
            SysFreeString(name);
        }
        // A non-null dummy, so the check that follows proves GetItem clears the out string on a
        // bad index; it is never freed because it is not a real string.
        BSTR none = reinterpret_cast<BSTR>(1);
        EXPECT_EQ(list->GetItem(0, &none), E_INVALIDARG);
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(list->GetItem(count + 1, &none), E_INVALIDARG);
        return names;
    }
};

// HAL answers 5 from its own entry. LLD has no entry under VUZODIZ, so it takes that section's "*"
// level of 2, not PQMT's 1, because only VUZODIZ was added. A newly registered "Late" also gets 2
// and is then listed after HAL, while "*" itself is never listed.
TEST_F(DiagConfigServer, AnswersFromTheFile)
{
    writeConfig("[Emitter]\nPath=/x/OrvDiagEmit.dll\n"
                "[Pelmora/VUZODIZ]\n*=2\nHAL=5\n"
                "[Pelmora/PQMT]\nLLD=1\n");
    auto config = create();
    ASSERT_TRUE(config);
    ASSERT_EQ(config->SetCompany(_bstr_t(u"Pelmora")), S_OK);
    ASSERT_EQ(config->AddApplication(_bstr_t(u"VUZODIZ")), S_OK);
    EXPECT_EQ(level(config, u"HAL"), 5u);
    EXPECT_EQ(level(config, u"LLD"), 2u);

    ULONG registered = 0;
    EXPECT_EQ(config->RegisterFeature(_bstr_t(u"Late"), &registered), S_OK);
    EXPECT_EQ(registered, 2u);
    // A null out pointer gives E_POINTER even for a name that is already registered.
    EXPECT_EQ(config->RegisterFeature(_bstr_t(u"Late"), nullptr), E_POINTER);
    EXPECT_EQ(features(config, u"VUZODIZ"), (std::vector<std::u16string> {u"HAL", u"Late"}));
    EXPECT_EQ(features(config, u"PQMT"), (std::vector<std::u16string> {u"LLD"}));
    EXPECT_TRUE(features(config, u"ZUVEZURED").empty());

    BSTR path = nullptr;
    ASSERT_EQ(config->GetEmitterPath(&path), S_OK);
    EXPECT_EQ(std::u16string(path, SysStringLen(path)), u"/x/OrvDiagEmit.dll");
    SysFreeString(path);
    EXPECT_EQ(config->GetEmitterPath(nullptr), E_POINTER);

    /* Another object has its own selection. */
    auto other = create();
    ASSERT_EQ(other->SetCompany(_bstr_t(u"Pelmora")), S_OK);
    ASSERT_EQ(other->AddApplication(_bstr_t(u"PQMT")), S_OK);
    // The second object selected PQMT and so sees LLD at 1, while the first still answers 2;
    // selections are kept per object.
    EXPECT_EQ(level(other, u"LLD"), 1u);
    EXPECT_EQ(level(config, u"LLD"), 2u);
}

// Nothing is written and no company or application is selected, yet both calls succeed: the level
// is 0 and the emitter path is an empty string.
TEST_F(DiagConfigServer, NoFileAnswersNothing)
{
    auto config = create();
    ASSERT_TRUE(config);
    EXPECT_EQ(level(config, u"HAL"), 0u);
    BSTR path = nullptr;
    ASSERT_EQ(config->GetEmitterPath(&path), S_OK);
    EXPECT_EQ(SysStringLen(path), 0u);
    SysFreeString(path);
}

// The sink is advised only after the first read. A later rewrite in place must signal within 10
// seconds, and the next GetFeatureLevel sees 6 without any explicit reload call.
TEST_F(DiagConfigServer, FileChangeFiresTheEvent)
{
    writeConfig("[Pelmora/VUZODIZ]\nHAL=1\n");
    auto config = create();
    ASSERT_EQ(config->SetCompany(_bstr_t(u"Pelmora")), S_OK);
    ASSERT_EQ(config->AddApplication(_bstr_t(u"VUZODIZ")), S_OK);
    EXPECT_EQ(level(config, u"HAL"), 1u);

    ChangeSink sink;
    ASSERT_EQ(sink.DispEventAdvise(config), S_OK);
    writeConfig("[Pelmora/VUZODIZ]\nHAL=6\n");
    ASSERT_EQ(WaitForSingleObject(sink.changed, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(level(config, u"HAL"), 6u);

    /* A rename over the file (as editors save) counts too. */
    const auto path = DiagConfigFile::defaultPath();
    // A sibling file renamed over the configuration replaces the file itself rather than its
    // contents; the event must still fire and the level become 3.
    std::ofstream(path.string() + ".new") << "[Pelmora/VUZODIZ]\nHAL=3\n";
    std::filesystem::rename(path.string() + ".new", path);
    ASSERT_EQ(WaitForSingleObject(sink.changed, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(level(config, u"HAL"), 3u);
    EXPECT_EQ(sink.DispEventUnadvise(config), S_OK);
}

// Unregistering makes creation fail with REGDB_E_CLASSNOTREG. A second "-u" still exits 0, and
// registering a library path that does not exist must exit nonzero.
TEST_F(DiagConfigServer, RegistrationAndUnloading)
{
    {
        // The inner scope releases the object before CoFreeUnusedLibraries, so the server can be
        // unloaded before it is unregistered.
        auto config = create();
        ASSERT_TRUE(config);
    }
    CoFreeUnusedLibraries();
    ASSERT_EQ(runRegister({"-u"}), 0);
    platform::ComPtr<IOrvDiagConfig> config;
    EXPECT_EQ(CoCreateInstance(CLSID_OrvDiagConfig, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&config)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(runRegister({"-u"}), 0);
    EXPECT_NE(runRegister({"/nonexistent/OrvDiagConfig.dll"}), 0);
}

} // namespace
