#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/oleaut/tests/counted_unknown.h"
#include "platform/oleaut/variant.h"

namespace {

TEST(Variant, Layout)
{
    static_assert(offsetof(VARIANT, vt) == 0);
    static_assert(offsetof(VARIANT, lVal) == 8);
    static_assert(offsetof(VARIANT, parray) == 8);
    VARIANT v;
    std::memset(&v, 0xAB, sizeof v);
    VariantInit(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
    VariantInit(nullptr);
}

/* Copy then clear of every scalar type keeps the value and leaves both VT_EMPTY after. */
TEST(Variant, ScalarsCopyAndClear)
{
    struct Case {
        VARTYPE vt;
        ULONGLONG bits;
    };
    const Case cases[] = {
        {VT_EMPTY, 0},        {VT_NULL, 0},
        {VT_UI1, 0xFE},       {VT_I4, 0xFFFFFFFF},
        {VT_UI4, 0x80000000}, {VT_INT, 7},
        {VT_UINT, 9},         {VT_I8, 0x8000000000000001ull},
        {VT_UI8, ~0ull},      {VT_BOOL, static_cast<USHORT>(VARIANT_TRUE)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.vt);
        VARIANT source;
        VariantInit(&source);
        source.vt = c.vt;
        source.ullVal = c.bits;
        VARIANT copy;
        VariantInit(&copy);
        ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
        EXPECT_EQ(copy.vt, c.vt);
        EXPECT_EQ(copy.ullVal, c.bits);
        EXPECT_EQ(VariantClear(&copy), S_OK);
        EXPECT_EQ(copy.vt, VT_EMPTY);
        EXPECT_EQ(VariantClear(&source), S_OK);
    }
}

TEST(Variant, StringsAreCopiedDeeply)
{
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocStringByteLen("abc", 3);
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    EXPECT_NE(copy.bstrVal, source.bstrVal);
    EXPECT_EQ(SysStringByteLen(copy.bstrVal), 3u);
    EXPECT_EQ(std::memcmp(copy.bstrVal, "abc", 3), 0);

    /* A NULL BSTR copies as NULL, not as an empty string. */
    VariantClear(&source);
    source.vt = VT_BSTR;
    source.bstrVal = nullptr;
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    EXPECT_EQ(copy.vt, VT_BSTR);
    EXPECT_EQ(copy.bstrVal, nullptr);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(VariantClear(&source), S_OK);
}

TEST(Variant, InterfacesAreCounted)
{
    bool destroyed = false;
    auto *object = new CountedUnknown(destroyed);
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_UNKNOWN;
    source.punkVal = object;

    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    EXPECT_EQ(object->refs(), 2u);

    /* A dispatch slot is released through the same object. */
    copy.vt = VT_DISPATCH;
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(object->refs(), 1u);
    EXPECT_EQ(VariantClear(&source), S_OK);
    EXPECT_TRUE(destroyed);

    source.vt = VT_UNKNOWN;
    source.punkVal = nullptr;
    EXPECT_EQ(VariantCopy(&copy, &source), S_OK);
    EXPECT_EQ(VariantClear(&copy), S_OK);
}

TEST(Variant, ByteArraysAreCopiedDeeply)
{
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_ARRAY | VT_UI1;
    source.parray = SafeArrayCreateVector(VT_UI1, 0, 4);
    ASSERT_NE(source.parray, nullptr);
    static_cast<BYTE *>(source.parray->pvData)[3] = 0x5A;

    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    ASSERT_NE(copy.parray, source.parray);
    EXPECT_EQ(static_cast<BYTE *>(copy.parray->pvData)[3], 0x5A);

    /* A locked array cannot be cleared; the variant keeps it. */
    void *data;
    ASSERT_EQ(SafeArrayAccessData(copy.parray, &data), S_OK);
    EXPECT_EQ(VariantClear(&copy), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(copy.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(SafeArrayUnaccessData(copy.parray), S_OK);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(VariantClear(&source), S_OK);
}

TEST(Variant, BadTypes)
{
    for (VARTYPE vt : {VARTYPE(VT_R8), VARTYPE(VT_VARIANT), VARTYPE(VT_BYREF | VT_I4),
                       VARTYPE(VT_ARRAY | VT_R8), VARTYPE(0x7FF)}) {
        SCOPED_TRACE(vt);
        VARIANT bad;
        VariantInit(&bad);
        bad.vt = vt;
        EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
        EXPECT_EQ(bad.vt, vt);

        VARIANT dest;
        VariantInit(&dest);
        dest.vt = VT_BSTR;
        dest.bstrVal = SysAllocString(u"kept");
        EXPECT_EQ(VariantCopy(&dest, &bad), DISP_E_BADVARTYPE);
        EXPECT_EQ(std::u16string(dest.bstrVal), u"kept");
        VariantClear(&dest);
    }
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
    EXPECT_EQ(VariantCopy(nullptr, &v), E_INVALIDARG);
    EXPECT_EQ(VariantCopy(&v, nullptr), E_INVALIDARG);
    EXPECT_EQ(VariantCopy(&v, &v), S_OK);
}

} // namespace
