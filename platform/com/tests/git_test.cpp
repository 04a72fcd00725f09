/*
 * The Global Interface Table: activation, one table per process, cookies, references and
 * the answers to bad arguments.
 */
#include <thread>

#include <gtest/gtest.h>

#include "platform/com/com_object.h"
#include "platform/com/git.h"
#include "platform/com/objbase.h"
#include "platform/com/tests/test_widget.h"
#include "platform/oleaut/comptr.h"

namespace {

// The stored object, created with new so that its creator holds one reference. Add writes a + b
// through the out pointer.
class Widget : public platform::ComObject<platform::DispatchNotImplemented<ITestWidget>>
{
public:
    HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG *pResult) override
    {
        *pResult = a + b;
        return S_OK;
    }
    // Reads the current count without changing it: AddRef raises it and Release answers the count
    // left. For example, with one owner AddRef makes 2 and Release answers 1.
    ULONG refs()
    {
        AddRef();
        return Release();
    }
};

// Each test takes the table through CoCreateInstance inside the multithreaded apartment. TearDown
// drops that reference before leaving the apartment.
class GlobalTable : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&git_)),
                  S_OK);
    }
    void TearDown() override
    {
        git_.Release();
        CoUninitialize();
    }

    platform::ComPtr<IGlobalInterfaceTable> git_;
};

TEST_F(GlobalTable, IsOneTablePerProcess)
{
    platform::ComPtr<IGlobalInterfaceTable> second;
    ASSERT_EQ(
        CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&second)),
        S_OK);
    // Two activations answer the same pointer, so there is one table for the process.
    EXPECT_EQ(static_cast<IGlobalInterfaceTable *>(second),
              static_cast<IGlobalInterfaceTable *>(git_));
}

TEST_F(GlobalTable, RegisterGetRevoke)
{
    Widget *widget = new Widget;
    DWORD cookie = 0;
    ASSERT_EQ(git_->RegisterInterfaceInGlobal(widget, platform::uuidOf<ITestWidget>(), &cookie),
              S_OK);
    EXPECT_NE(cookie, 0u);
    // Registering adds the table's own reference: 1 for the creator + 1 = 2.
    EXPECT_EQ(widget->refs(), 2u);

    /* Fetched from another thread: the same object, with a reference of its own. */
    ITestWidget *fetched = nullptr;
    // A fetch on another thread of the same apartment answers the very same pointer with one more
    // reference, so the count becomes 3.
    std::thread([&] {
        EXPECT_EQ(git_->GetInterfaceFromGlobal(cookie, platform::uuidOf<ITestWidget>(),
                                               reinterpret_cast<void **>(&fetched)),
                  S_OK);
    }).join();
    EXPECT_EQ(fetched, static_cast<ITestWidget *>(widget));
    EXPECT_EQ(widget->refs(), 3u);
    fetched->Release();

    // Revoking drops only the table's reference. The revoked cookie is then unknown to both revoke
    // and get, and the failed get clears its out pointer.
    EXPECT_EQ(git_->RevokeInterfaceFromGlobal(cookie), S_OK);
    EXPECT_EQ(widget->refs(), 1u);
    EXPECT_EQ(git_->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
    void *none = &cookie;
    EXPECT_EQ(git_->GetInterfaceFromGlobal(cookie, IID_IUnknown, &none), E_INVALIDARG);
    EXPECT_EQ(none, nullptr);
    widget->Release();
}

TEST_F(GlobalTable, BadArguments)
{
    Widget *widget = new Widget;
    // The cookie starts at 7 to show that a refused registration zeroes it. None of the refused
    // registrations keeps a reference, so the count stays 1.
    DWORD cookie = 7;
    EXPECT_EQ(git_->RegisterInterfaceInGlobal(nullptr, IID_IUnknown, &cookie), E_INVALIDARG);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(git_->RegisterInterfaceInGlobal(widget, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(git_->RegisterInterfaceInGlobal(widget, IID_IClassFactory, &cookie), E_NOINTERFACE);
    EXPECT_EQ(widget->refs(), 1u);

    ASSERT_EQ(git_->RegisterInterfaceInGlobal(widget, IID_IUnknown, &cookie), S_OK);
    // Bad get and revoke arguments, cookie 0 among them, are refused and leave the live
    // registration in place; it is revoked last.
    EXPECT_EQ(git_->GetInterfaceFromGlobal(cookie, IID_IUnknown, nullptr), E_POINTER);
    void *p = nullptr;
    EXPECT_EQ(git_->GetInterfaceFromGlobal(cookie, IID_IClassFactory, &p), E_NOINTERFACE);
    EXPECT_EQ(git_->RevokeInterfaceFromGlobal(0), E_INVALIDARG);
    EXPECT_EQ(git_->RevokeInterfaceFromGlobal(cookie), S_OK);
    widget->Release();
}

} // namespace
