/*
 * Tests IUnknown and IClassFactory on their own: their well-known IIDs, and a hand-written factory
 * used only through interface pointers. The factory counts its references and locks in public
 * fields without ever freeing itself, so the test can read them. It creates CountedUnknown objects
 * that report their destruction through a flag the test owns.
 */
#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/com/unknwn.h"
#include "platform/oleaut/tests/counted_unknown.h"

namespace {

TEST(Unknown, WellKnownIids)
{
    EXPECT_EQ(
        IID_IUnknown,
        (GUID {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}}));
    EXPECT_EQ(
        IID_IClassFactory,
        (GUID {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}}));
    // uuidOf works at compile time and agrees with the named constant.
    static_assert(platform::uuidOf<IClassFactory>() == IID_IClassFactory);
}

/* A factory of counted objects, as a server's class object would be. */
class Factory final : public IClassFactory
{
public:
    // destroyed_ refers to the caller's flag, which must outlive the factory.
    explicit Factory(bool &destroyed) : destroyed_(destroyed) { }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppvObject = static_cast<IClassFactory *>(this);
            AddRef();
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    // Release only decrements. The factory lives on the test's stack and is never deleted, and
    // refs_ starts at 1 for that owner.
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }

    // Clears the out pointer, then refuses aggregation. The new object is queried for the
    // requested interface and then loses its creation reference, so on success the caller's
    // reference is the one that remains.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *pUnkOuter, REFIID riid,
                                             void **ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        *ppvObject = nullptr;
        if (pUnkOuter)
            return CLASS_E_NOAGGREGATION;
        auto *object = new CountedUnknown(destroyed_);
        const HRESULT hr = object->QueryInterface(riid, ppvObject);
        object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override
    {
        locks_ += fLock ? 1 : -1;
        return S_OK;
    }

    ULONG refs_ = 1;
    int locks_ = 0;

private:
    bool &destroyed_;
};

TEST(Unknown, FactoryThroughInterfacePointers)
{
    // destroyed starts true, so the check after creation proves that the new object cleared it.
    bool destroyed = true;
    Factory factory(destroyed);
    IUnknown *unknown = &factory;

    IClassFactory *classFactory = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_PPV_ARGS(&classFactory)), S_OK);
    // The query through IUnknown added one reference: 1 + 1 = 2.
    EXPECT_EQ(factory.refs_, 2u);
    EXPECT_EQ(classFactory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory.locks_, 1);

    ITestValue *value = nullptr;
    ASSERT_EQ(classFactory->CreateInstance(nullptr, IID_PPV_ARGS(&value)), S_OK);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(value->Value(), 42);

    /* The typed QueryInterface of IUnknown asks for the IID the type carries. */
    IUnknown *again = nullptr;
    EXPECT_EQ(static_cast<IUnknown *>(value)->QueryInterface(&again), S_OK);
    again->Release();
    value->Release();
    EXPECT_TRUE(destroyed);

    // Passing an outer unknown asks for aggregation, which is refused with the out pointer nulled.
    // Asking for an interface the created object lacks answers E_NOINTERFACE.
    EXPECT_EQ(classFactory->CreateInstance(unknown, IID_PPV_ARGS(&value)), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(value, nullptr);
    IClassFactory *none = nullptr;
    EXPECT_EQ(classFactory->CreateInstance(nullptr, IID_PPV_ARGS(&none)), E_NOINTERFACE);
    classFactory->Release();
    // Only the stack owner's single reference is left.
    EXPECT_EQ(factory.refs_, 1u);
}

} // namespace
