#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/oleaut/comutil.h"
#include "platform/oleaut/tests/counted_unknown.h"

namespace {

TEST(BstrT, CopiesShareOneString)
{
    _bstr_t a(u"ZBRScanner");
    _bstr_t b = a;
    EXPECT_EQ(static_cast<const WCHAR *>(a), static_cast<const WCHAR *>(b));
    EXPECT_EQ(a.length(), 10u);

    /* A write through GetBSTR is seen by every copy, as the shared string is one. */
    a.GetBSTR()[0] = u'z';
    EXPECT_EQ(std::u16string(b), u"zBRScanner");

    /* A new value for one copy leaves the other alone. */
    a = u"other";
    EXPECT_EQ(std::u16string(b), u"zBRScanner");
    EXPECT_EQ(std::u16string(a), u"other");
}

TEST(BstrT, NullAndEmpty)
{
    _bstr_t null;
    _bstr_t empty(u"");
    EXPECT_TRUE(!null);
    EXPECT_FALSE(!empty);
    EXPECT_EQ(null.length(), 0u);
    EXPECT_EQ(null.copy(), nullptr);
    BSTR copy = empty.copy();
    ASSERT_NE(copy, nullptr);
    SysFreeString(copy);
    EXPECT_TRUE(null == empty);
    EXPECT_TRUE(!_bstr_t(static_cast<const WCHAR *>(nullptr)));
    EXPECT_TRUE(!_bstr_t(static_cast<const char *>(nullptr)));
}

TEST(BstrT, FromNarrowAnsiText)
{
    _bstr_t text("Caf\xE9 \x80");
    EXPECT_EQ(std::u16string(text), u"Caf\u00E9 \u20AC");
    EXPECT_EQ(std::u16string(_bstr_t("")), u"");
}

TEST(BstrT, AttachDetachAndAddress)
{
    _bstr_t owner;
    owner.Attach(SysAllocString(u"attached"));
    EXPECT_EQ(std::u16string(owner), u"attached");

    BSTR detached = owner.Detach();
    EXPECT_TRUE(!owner);
    EXPECT_EQ(std::u16string(detached), u"attached");

    _bstr_t taken(detached, false);
    _bstr_t sharer = taken;
    /* Detaching a shared string hands out a copy; the sharer keeps its own. */
    BSTR out = taken.Detach();
    EXPECT_NE(out, static_cast<const WCHAR *>(sharer));
    EXPECT_EQ(std::u16string(out), u"attached");
    SysFreeString(out);

    BSTR *slot = sharer.GetAddress();
    EXPECT_TRUE(!sharer);
    *slot = SysAllocString(u"filled");
    EXPECT_EQ(std::u16string(sharer), u"filled");

    sharer.Assign(nullptr);
    EXPECT_TRUE(!sharer);
}

TEST(BstrT, ConcatenationAndComparison)
{
    _bstr_t path(u"/ZBRScanner/");
    path += _bstr_t(u"RollerCount");
    EXPECT_EQ(path, u"/ZBRScanner/RollerCount");
    EXPECT_EQ(path.length(), 23u);
    EXPECT_EQ(_bstr_t() + _bstr_t(), _bstr_t());
    EXPECT_TRUE(!(_bstr_t() + _bstr_t()));
    EXPECT_FALSE(!(_bstr_t() + _bstr_t(u"")));

    EXPECT_TRUE(_bstr_t(u"a") < _bstr_t(u"b"));
    EXPECT_TRUE(_bstr_t(u"ab") > u"a");
    EXPECT_TRUE(_bstr_t(u"x") != u"y");
    EXPECT_TRUE(u"x" == _bstr_t(u"x"));

    /* Length counts, embedded NULs included. */
    _bstr_t withNul(SysAllocStringLen(u"a\0b", 3), false);
    EXPECT_NE(withNul, _bstr_t(u"a"));
    EXPECT_EQ(withNul.length(), 3u);
}

TEST(BstrT, CopiesLiveInDifferentThreads)
{
    const _bstr_t original(u"shared between threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([copy = original] {
            for (int i = 0; i < 1000; ++i) {
                _bstr_t local = copy;
                _bstr_t moved = std::move(local);
                EXPECT_EQ(moved.length(), 22u);
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(std::u16string(original), u"shared between threads");
}

TEST(VariantT, Constructors)
{
    const _variant_t i4(static_cast<LONG>(-5));
    EXPECT_EQ(i4.vt, VT_I4);
    EXPECT_EQ(i4.lVal, -5);
    const _variant_t ui4(static_cast<ULONG>(0xFFFFFFFF));
    EXPECT_EQ(ui4.vt, VT_UI4);
    EXPECT_EQ(ui4.ulVal, 0xFFFFFFFFu);
    const _variant_t i8(static_cast<LONGLONG>(1) << 40);
    EXPECT_EQ(i8.vt, VT_I8);
    const _variant_t ui8(~ULONGLONG(0));
    EXPECT_EQ(ui8.vt, VT_UI8);
    const _variant_t yes(true);
    EXPECT_EQ(yes.vt, VT_BOOL);
    EXPECT_EQ(yes.boolVal, VARIANT_TRUE);
    const _variant_t text(u"//Item[@ID='Lamp1']");
    EXPECT_EQ(text.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(text.bstrVal), u"//Item[@ID='Lamp1']");
    const _variant_t nullText(static_cast<const WCHAR *>(nullptr));
    EXPECT_EQ(nullText.vt, VT_BSTR);
    EXPECT_EQ(nullText.bstrVal, nullptr);
    const _bstr_t shared(u"shared");
    const _variant_t fromBstr(shared);
    EXPECT_NE(fromBstr.bstrVal, static_cast<const WCHAR *>(shared));
    EXPECT_EQ(std::u16string(fromBstr.bstrVal), u"shared");
}

TEST(VariantT, CopyMoveAttachDetach)
{
    _variant_t a(u"text");
    _variant_t b = a;
    EXPECT_NE(a.bstrVal, b.bstrVal);
    _variant_t c = std::move(b);
    EXPECT_EQ(b.vt, VT_EMPTY);
    EXPECT_EQ(std::u16string(c.bstrVal), u"text");

    VARIANT raw = c.Detach();
    EXPECT_EQ(c.vt, VT_EMPTY);
    _variant_t attached(raw, false);
    EXPECT_EQ(raw.vt, VT_EMPTY);
    EXPECT_EQ(std::u16string(attached.bstrVal), u"text");

    VARIANT *out = attached.GetAddress();
    EXPECT_EQ(out->vt, VT_EMPTY);
    out->vt = VT_UI4;
    out->ulVal = 3;
    EXPECT_EQ(attached.ulVal, 3u);
    attached.Clear();
    EXPECT_EQ(attached.vt, VT_EMPTY);
}

TEST(VariantT, FailuresThrowComErrors)
{
    VARIANT bad;
    VariantInit(&bad);
    bad.vt = VT_R8;
    try {
        _variant_t copy(bad);
        FAIL() << "a bad type must throw";
    } catch (const _com_error &e) {
        EXPECT_EQ(e.Error(), DISP_E_BADVARTYPE);
    }
}

TEST(VariantT, InterfaceReferences)
{
    bool destroyed = false;
    auto *object = new CountedUnknown(destroyed);
    {
        _variant_t held(static_cast<IUnknown *>(object));
        EXPECT_EQ(object->refs(), 2u);
        _variant_t copy = held;
        EXPECT_EQ(object->refs(), 3u);
        _variant_t taken(static_cast<IUnknown *>(object), false);
        object->AddRef();
        EXPECT_EQ(object->refs(), 4u);
    }
    EXPECT_EQ(object->refs(), 1u);
    object->Release();
    EXPECT_TRUE(destroyed);
}

TEST(ComError, MessagesAndDescription)
{
    struct Case {
        HRESULT hr;
        const char16_t *text;
    };
    const Case cases[] = {
        {E_FAIL, u"Unspecified error"},
        {E_NOINTERFACE, u"No such interface supported"},
        {E_INVALIDARG, u"The parameter is incorrect."},
        {E_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation."},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), u"The system cannot find the file specified."},
        {static_cast<HRESULT>(0x800706BE), u"The remote procedure call failed."},
        {RPC_E_DISCONNECTED, u"The object invoked has disconnected from its clients."},
        {REGDB_E_CLASSNOTREG, u"Class not registered"},
        {static_cast<HRESULT>(0xE0010001), u"Unknown error 0xE0010001"},
        {static_cast<HRESULT>(0x80070FFF), u"Unknown error 0x80070FFF"},
    };
    for (const auto &c : cases) {
        const _com_error e(c.hr);
        EXPECT_EQ(e.Error(), c.hr);
        EXPECT_EQ(std::u16string(e.ErrorMessage()), c.text);
        EXPECT_TRUE(!e.Description());
    }
    try {
        _com_issue_error(E_POINTER);
    } catch (const _com_error &e) {
        EXPECT_EQ(e.Error(), E_POINTER);
        EXPECT_EQ(std::u16string(e.ErrorMessage()), u"Invalid pointer");
    }
}

} // namespace
