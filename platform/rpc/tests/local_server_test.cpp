/*
 * Serving class objects to other processes: the endpoint exists exactly while the class is
 * served, suspension included; the caller's identity is there only inside a call.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/com/class_factory.h"
#include "platform/com/objbase.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

namespace {

constexpr CLSID kClass = platform::guidFromText("3E5B7D91-0C2A-4F68-B1D4-96A8E2C07F53");

struct Nothing : platform::ComObject<IUnknown> {
};

platform::ModuleLockCount g_module;

bool served()
{
    WCHAR text[39];
    StringFromGUID2(kClass, text, 39);
    return std::filesystem::exists(platform::world::runDir() / "com"
                                   / (platform::toUtf8(text) + ".sock"));
}

class LocalServer : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        factory_ = new platform::ClassFactory<Nothing>(g_module);
    }
    void TearDown() override
    {
        factory_->Release();
        CoUninitialize();
    }

    DWORD registerClass(DWORD flags)
    {
        DWORD cookie = 0;
        EXPECT_EQ(CoRegisterClassObject(kClass, factory_, CLSCTX_LOCAL_SERVER, flags, &cookie),
                  S_OK);
        return cookie;
    }

    IClassFactory *factory_ = nullptr;
};

} // namespace

TEST_F(LocalServer, SuspendedUntilResumedAndGoneWhenRevoked)
{
    const DWORD cookie = registerClass(REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED);
    EXPECT_FALSE(served());
    EXPECT_EQ(CoResumeClassObjects(), S_OK);
    EXPECT_TRUE(served());
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_FALSE(served());
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
}

TEST_F(LocalServer, TheProcessLockCountSuspendsAtZero)
{
    const DWORD cookie = registerClass(REGCLS_MULTIPLEUSE);
    EXPECT_TRUE(served());
    EXPECT_EQ(CoAddRefServerProcess(), 1u);
    EXPECT_EQ(CoAddRefServerProcess(), 2u);
    EXPECT_EQ(CoReleaseServerProcess(), 1u);
    EXPECT_TRUE(served());
    EXPECT_EQ(CoReleaseServerProcess(), 0u);
    EXPECT_FALSE(served()) << "a server shutting down takes no new clients";
    EXPECT_EQ(CoReleaseServerProcess(), 0u) << "never below 0";
    EXPECT_EQ(CoResumeClassObjects(), S_OK);
    EXPECT_TRUE(served());
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

TEST_F(LocalServer, ANewerRegistrationKeepsItsEndpointWhenTheOlderIsRevoked)
{
    const DWORD older = registerClass(REGCLS_MULTIPLEUSE);
    const DWORD newer = registerClass(REGCLS_MULTIPLEUSE);
    EXPECT_EQ(CoRevokeClassObject(older), S_OK);
    EXPECT_TRUE(served());
    EXPECT_EQ(CoRevokeClassObject(newer), S_OK);
    EXPECT_FALSE(served());
}

TEST(CallerCredentials, OnlyInsideACall)
{
    DWORD pid = 7;
    EXPECT_EQ(CoGetCallerCredentials(&pid, nullptr), RPC_E_CALL_COMPLETE);
    EXPECT_EQ(pid, 7u);
}
