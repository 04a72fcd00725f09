#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/oleaut/guid.h"
#include "platform/oleaut/taskmem.h"
#include "platform/text/utf.h"

struct IDeclared;
PLATFORM_DECLARE_IID(IDeclared, "6BDD1FC6-810F-11D0-BEC7-08002BE2092F");

namespace {

/* The image device class. */
constexpr GUID kImageClass
    = {0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};

std::u16string textOf(REFGUID guid)
{
    WCHAR text[39];
    EXPECT_EQ(StringFromGUID2(guid, text, 39), 39);
    return text;
}

TEST(Guid, RoundTrip)
{
    EXPECT_EQ(textOf(kImageClass), u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}");
    CLSID parsed;
    EXPECT_EQ(CLSIDFromString(u"{6bdd1fc6-810f-11d0-bec7-08002be2092f}", &parsed), S_OK);
    EXPECT_TRUE(IsEqualCLSID(parsed, kImageClass));
    IID iid;
    EXPECT_EQ(IIDFromString(textOf(kImageClass).c_str(), &iid), S_OK);
    EXPECT_EQ(iid, kImageClass);

    LPOLESTR allocated = nullptr;
    ASSERT_EQ(StringFromCLSID(kImageClass, &allocated), S_OK);
    EXPECT_EQ(std::u16string(allocated), textOf(kImageClass));
    CoTaskMemFree(allocated);
    ASSERT_EQ(StringFromIID(GUID_NULL, &allocated), S_OK);
    EXPECT_EQ(std::u16string(allocated), u"{00000000-0000-0000-0000-000000000000}");
    CoTaskMemFree(allocated);
    EXPECT_EQ(StringFromCLSID(kImageClass, nullptr), E_INVALIDARG);
}

TEST(Guid, BadStrings)
{
    const char16_t *bad[] = {
        u"",
        u"6BDD1FC6-810F-11D0-BEC7-08002BE2092F",
        u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F",
        u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}x",
        u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092}",
        u"{6BDD1FC6-810F-11D0-BEC708002BE2092F0}",
        u"{6BDD1FC6_810F-11D0-BEC7-08002BE2092F}",
        u"{6BDD1FG6-810F-11D0-BEC7-08002BE2092F}",
        u"{ 6BDD1FC6-810F-11D0-BEC7-08002BE2092F}",
        u"ScanHal.Application",
        u"{",
    };
    for (const char16_t *text : bad) {
        SCOPED_TRACE(platform::toUtf8(text));
        CLSID clsid = kImageClass;
        EXPECT_EQ(CLSIDFromString(text, &clsid), CO_E_CLASSSTRING);
        EXPECT_EQ(clsid, GUID_NULL);
        IID iid;
        EXPECT_EQ(IIDFromString(text, &iid), E_INVALIDARG);
    }
    CLSID clsid = kImageClass;
    EXPECT_EQ(CLSIDFromString(nullptr, &clsid), S_OK);
    EXPECT_EQ(clsid, GUID_NULL);
    EXPECT_EQ(CLSIDFromString(u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}", nullptr), E_INVALIDARG);
}

TEST(Guid, TextBufferSize)
{
    WCHAR text[39] = u"untouched";
    EXPECT_EQ(StringFromGUID2(kImageClass, text, 38), 0);
    EXPECT_EQ(std::u16string(text), u"untouched");
    EXPECT_EQ(StringFromGUID2(kImageClass, nullptr, 39), 0);
}

TEST(Guid, InterfaceCarriesItsIid)
{
    static_assert(platform::uuidOf<IDeclared>() == kImageClass);
    static_assert(platform::guidFromText("00000000-0000-0000-C000-000000000046").Data4[0] == 0xC0);
    EXPECT_EQ(platform::uuidOf<IDeclared>(), kImageClass);
}

TEST(Guid, CreatedGuidsAreVersion4AndDistinct)
{
    std::set<std::u16string> seen;
    for (int i = 0; i < 64; ++i) {
        GUID guid;
        ASSERT_EQ(CoCreateGuid(&guid), S_OK);
        EXPECT_EQ(guid.Data3 >> 12, 4);
        EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);
        seen.insert(textOf(guid));
    }
    EXPECT_EQ(seen.size(), 64u);
    EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

TEST(TaskMemory, AllocateReallocateFree)
{
    void *p = CoTaskMemAlloc(0);
    EXPECT_NE(p, nullptr);
    p = CoTaskMemRealloc(p, 16);
    ASSERT_NE(p, nullptr);
    static_cast<char *>(p)[15] = 'x';
    EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr);
    p = CoTaskMemRealloc(nullptr, 4);
    EXPECT_NE(p, nullptr);
    CoTaskMemFree(p);
    CoTaskMemFree(nullptr);
}

} // namespace
