#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/oleaut/safearray.h"
#include "platform/oleaut/tests/counted_unknown.h"
#include "platform/oleaut/variant.h"

namespace {

struct ArrayDeleter {
    void operator()(SAFEARRAY *psa) const { EXPECT_EQ(SafeArrayDestroy(psa), S_OK); }
};
using Array = std::unique_ptr<SAFEARRAY, ArrayDeleter>;

TEST(SafeArray, VectorBoundsAndElementSizes)
{
    const struct {
        VARTYPE vt;
        UINT size;
    } types[] = {{VT_UI1, 1},
                 {VT_I4, 4},
                 {VT_UI4, 4},
                 {VT_I8, 8},
                 {VT_BOOL, 2},
                 {VT_BSTR, sizeof(BSTR)},
                 {VT_UNKNOWN, sizeof(void *)},
                 {VT_VARIANT, sizeof(VARIANT)}};
    for (const auto &t : types) {
        SCOPED_TRACE(t.vt);
        Array a(SafeArrayCreateVector(t.vt, -2, 5));
        ASSERT_TRUE(a);
        EXPECT_EQ(SafeArrayGetDim(a.get()), 1u);
        EXPECT_EQ(SafeArrayGetElemsize(a.get()), t.size);
        LONG lower = 0, upper = 0;
        EXPECT_EQ(SafeArrayGetLBound(a.get(), 1, &lower), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(a.get(), 1, &upper), S_OK);
        EXPECT_EQ(lower, -2);
        EXPECT_EQ(upper, 2);
        EXPECT_EQ(SafeArrayGetLBound(a.get(), 0, &lower), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayGetUBound(a.get(), 2, &upper), DISP_E_BADINDEX);
    }
    EXPECT_EQ(SafeArrayCreateVector(VT_R8, 0, 1), nullptr);
    EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
    EXPECT_EQ(SafeArrayGetElemsize(nullptr), 0u);
    LONG bound;
    EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &bound), E_INVALIDARG);

    /* An empty vector has an upper bound below its lower bound. */
    Array empty(SafeArrayCreateVector(VT_UI1, 0, 0));
    ASSERT_TRUE(empty);
    EXPECT_EQ(SafeArrayGetUBound(empty.get(), 1, &bound), S_OK);
    EXPECT_EQ(bound, -1);
}

TEST(SafeArray, DimensionsCountFromTheLeft)
{
    SAFEARRAYBOUND bounds[2] = {{3, 1}, {4, 10}};
    Array a(SafeArrayCreate(VT_I4, 2, bounds));
    ASSERT_TRUE(a);
    LONG lower, upper;
    EXPECT_EQ(SafeArrayGetLBound(a.get(), 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a.get(), 1, &upper), S_OK);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 3);
    EXPECT_EQ(SafeArrayGetLBound(a.get(), 2, &lower), S_OK);
    EXPECT_EQ(lower, 10);
    /* Stored right-most first. */
    EXPECT_EQ(a->rgsabound[0].lLbound, 10);

    LONG index[2] = {13, 3}; /* the descriptor's order: right-most dimension first */
    LONG value = 77;
    EXPECT_EQ(SafeArrayPutElement(a.get(), index, &value), S_OK);
    EXPECT_EQ(static_cast<LONG *>(a->pvData)[(13 - 10) + 4 * (3 - 1)], 77);
    LONG outside[2] = {14, 3};
    EXPECT_EQ(SafeArrayPutElement(a.get(), outside, &value), DISP_E_BADINDEX);

    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, bounds), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 1, nullptr), nullptr);
    SAFEARRAYBOUND huge[2] = {{0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_I8, 2, huge), nullptr);
}

TEST(SafeArray, LocksAndDestroyWhileLocked)
{
    SAFEARRAY *a = SafeArrayCreateVector(VT_UI1, 0, 8);
    ASSERT_NE(a, nullptr);
    void *data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
    EXPECT_EQ(data, a->pvData);
    ASSERT_EQ(SafeArrayLock(a), S_OK);
    EXPECT_EQ(a->cLocks, 2u);
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnlock(a), S_OK);
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(a), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);

    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
    EXPECT_EQ(SafeArrayLock(nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayAccessData(nullptr, &data), E_INVALIDARG);
}

TEST(SafeArray, LockLimit)
{
    Array a(SafeArrayCreateVector(VT_UI1, 0, 1));
    for (ULONG i = 0; i < 65535; ++i)
        ASSERT_EQ(SafeArrayLock(a.get()), S_OK);
    EXPECT_EQ(SafeArrayLock(a.get()), E_UNEXPECTED);
    for (ULONG i = 0; i < 65535; ++i)
        ASSERT_EQ(SafeArrayUnlock(a.get()), S_OK);
}

TEST(SafeArray, LocksFromManyThreads)
{
    Array a(SafeArrayCreateVector(VT_UI1, 0, 1));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                void *data;
                EXPECT_EQ(SafeArrayAccessData(a.get(), &data), S_OK);
                EXPECT_EQ(SafeArrayUnaccessData(a.get()), S_OK);
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(a->cLocks, 0u);
}

TEST(SafeArray, StringElementsAreOwned)
{
    Array a(SafeArrayCreateVector(VT_BSTR, 0, 2));
    LONG index = 1;
    BSTR text = SysAllocString(u"serial");
    EXPECT_EQ(SafeArrayPutElement(a.get(), &index, text), S_OK);
    SysFreeString(text);
    text = SysAllocString(u"replaced");
    EXPECT_EQ(SafeArrayPutElement(a.get(), &index, text), S_OK);
    SysFreeString(text);

    BSTR out = nullptr;
    EXPECT_EQ(SafeArrayGetElement(a.get(), &index, &out), S_OK);
    EXPECT_EQ(std::u16string(out), u"replaced");
    SysFreeString(out);
    index = 0;
    EXPECT_EQ(SafeArrayGetElement(a.get(), &index, &out), S_OK);
    EXPECT_EQ(out, nullptr);
    index = 2;
    EXPECT_EQ(SafeArrayGetElement(a.get(), &index, &out), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetElement(a.get(), nullptr, &out), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetElement(a.get(), &index, nullptr), E_INVALIDARG);

    SAFEARRAY *copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(a.get(), &copy), S_OK);
    Array owned(copy);
    EXPECT_NE(static_cast<BSTR *>(copy->pvData)[1], static_cast<BSTR *>(a->pvData)[1]);
    EXPECT_EQ(std::u16string(static_cast<BSTR *>(copy->pvData)[1]), u"replaced");
    EXPECT_EQ(copy->fFeatures, a->fFeatures);
}

TEST(SafeArray, InterfaceAndVariantElements)
{
    bool destroyed = false;
    auto *object = new CountedUnknown(destroyed);
    {
        Array units(SafeArrayCreateVector(VT_UNKNOWN, 0, 1));
        LONG index = 0;
        EXPECT_EQ(SafeArrayPutElement(units.get(), &index, static_cast<IUnknown *>(object)), S_OK);
        EXPECT_EQ(object->refs(), 2u);
        SAFEARRAY *copy = nullptr;
        ASSERT_EQ(SafeArrayCopy(units.get(), &copy), S_OK);
        EXPECT_EQ(object->refs(), 3u);
        EXPECT_EQ(SafeArrayDestroy(copy), S_OK);

        Array variants(SafeArrayCreateVector(VT_VARIANT, 0, 1));
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_UNKNOWN;
        v.punkVal = object;
        EXPECT_EQ(SafeArrayPutElement(variants.get(), &index, &v), S_OK);
        EXPECT_EQ(object->refs(), 3u);
        VARIANT out;
        EXPECT_EQ(SafeArrayGetElement(variants.get(), &index, &out), S_OK);
        EXPECT_EQ(out.punkVal, object);
        EXPECT_EQ(object->refs(), 4u);
        VariantClear(&out);
    }
    EXPECT_EQ(object->refs(), 1u);
    object->Release();
    EXPECT_TRUE(destroyed);
}

TEST(SafeArray, CopyOfNull)
{
    SAFEARRAY *copy = reinterpret_cast<SAFEARRAY *>(1);
    EXPECT_EQ(SafeArrayCopy(nullptr, &copy), S_OK);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(SafeArrayCopy(nullptr, nullptr), E_INVALIDARG);
}

} // namespace
