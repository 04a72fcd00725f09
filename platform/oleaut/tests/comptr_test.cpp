#include <utility>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/oleaut/comptr.h"
#include "platform/oleaut/tests/counted_unknown.h"

namespace {

using platform::ComPtr;

class ComPtrTest : public testing::Test
{
protected:
    void TearDown() override
    {
        EXPECT_EQ(object->refs(), 1u);
        object->Release();
        EXPECT_TRUE(destroyed);
    }

    bool destroyed = false;
    CountedUnknown *object = new CountedUnknown(destroyed);
};

TEST_F(ComPtrTest, CopyAndMoveCount)
{
    {
        ComPtr<ITestValue> a(object);
        EXPECT_EQ(object->refs(), 2u);
        ComPtr<ITestValue> b = a;
        EXPECT_EQ(object->refs(), 3u);
        ComPtr<ITestValue> c = std::move(b);
        EXPECT_EQ(object->refs(), 3u);
        EXPECT_TRUE(!b);
        c = nullptr;
        EXPECT_EQ(object->refs(), 2u);
        a = a;
        EXPECT_EQ(object->refs(), 2u);
        EXPECT_EQ(a->Value(), 42);
    }
}

TEST_F(ComPtrTest, AttachDetachCopyTo)
{
    CComPtr<ITestValue> p;
    object->AddRef();
    p.Attach(object);
    EXPECT_EQ(object->refs(), 2u);
    ITestValue *copy = nullptr;
    EXPECT_EQ(p.CopyTo(&copy), S_OK);
    EXPECT_EQ(object->refs(), 3u);
    copy->Release();
    EXPECT_EQ(p.CopyTo(nullptr), E_POINTER);
    ITestValue *raw = p.Detach();
    EXPECT_TRUE(!p);
    EXPECT_EQ(raw, object);
    raw->Release();
}

TEST_F(ComPtrTest, AddressReleasesWhatWasHeld)
{
    ComPtr<IUnknown> p(object);
    EXPECT_EQ(object->refs(), 2u);
    IUnknown **slot = &p;
    EXPECT_EQ(object->refs(), 1u);
    EXPECT_EQ(*slot, nullptr);
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(slot)), S_OK);
    EXPECT_EQ(object->refs(), 2u);
}

TEST_F(ComPtrTest, QueryInterface)
{
    ComPtr<IUnknown> unknown(object);
    ComPtr<ITestValue> value;
    EXPECT_EQ(unknown.QueryInterface(&value), S_OK);
    EXPECT_EQ(value->Value(), 42);
    EXPECT_EQ(object->refs(), 3u);

    ComPtr<IClassFactory> factory;
    EXPECT_EQ(unknown.QueryInterface(&factory), E_NOINTERFACE);
    EXPECT_TRUE(!factory);

    ComPtr<IUnknown> empty;
    EXPECT_EQ(empty.QueryInterface(&value), E_POINTER);
    EXPECT_TRUE(!value);
}

} // namespace
