/*
 * The HAL's COM classes: their ten class identifiers, late binding of IZBRHAL and the
 * connection point of IZBRHALEvents.
 */
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/ocidl.h"
#include "platform/oleaut/bstr.h"

#include "interfaces/hal/IZBRHALEvents.h"

#include "scanhal/module/tests/ModuleTestSupport.h"

using namespace hal_module_test;

namespace {

/* A scanner object whose lock and control answer what the test sets and record the call. */
class AnsweringScanner : public ObservedScanner
{
public:
    using ObservedScanner::ObservedScanner;

    // The lock records its process id and timeout, always writes status 0, and answers whatever
    // the test has set.
    HRESULT raw_LockScanner(LONG lPID, LONG *lpStatus, DWORD dwTimeout) override
    {
        // The timeout is narrowed to LONG to fit the shared record; the type slot is unused for
        // the lock.
        calls.push_back({lPID, static_cast<LONG>(dwTimeout), VT_EMPTY});
        *lpStatus = 0;
        return answer;
    }
    HRESULT raw_Control(LONG lCC, BSTR strXMLIn, BSTR *strXMLOut, VARIANT *pvBufIn,
                        VARIANT *) override
    {
        // The control records its code, the length of the input XML, and the type of the variant
        // that arrives as the input buffer.
        calls.push_back({lCC, static_cast<LONG>(SysStringLen(strXMLIn)), pvBufIn->vt});
        *strXMLOut = SysAllocString(u"<Out/>");
        return answer;
    }

    // What each field holds depends on the method that recorded the call.
    struct Call {
        LONG first;
        LONG second;
        VARTYPE vt;
    };
    // The calls and the answer are static, shared by every instance, and reset in SetUp so that
    // each test sees only its own calls.
    static inline std::vector<Call> calls;
    static inline HRESULT answer = S_OK;
};

using AnsweringHAL = CZBRHALScannerClassT<CLSID_ZBRHALPQMT_3, AnsweringScanner>;

// Implements the events interface with its dispatch left unimplemented; it serves only as a sink
// that Advise accepts.
class Sink final : public platform::ComObject<platform::DispatchNotImplemented<IZBRHALEvents>>
{
};

class HALClassTest : public ModuleTest
{
protected:
    void SetUp() override
    {
        // The recorded calls and the answer are reset before the object is made. The object is
        // built over the fixture's module with the class id of digit 3, and FinalConstruct must
        // succeed before any call.
        ModuleTest::SetUp();
        AnsweringScanner::calls.clear();
        AnsweringScanner::answer = S_OK;
        object_ = new AnsweringHAL(module_);
        ASSERT_EQ(object_->FinalConstruct(), S_OK);
    }
    void TearDown() override { object_->Release(); }

    // IDispatch takes its arguments last first, so the vector lists the method's last parameter
    // first. No named arguments are passed.
    HRESULT invoke(DISPID id, std::vector<VARIANT> args, EXCEPINFO *excep = nullptr,
                   UINT *argErr = nullptr, WORD flags = DISPATCH_METHOD)
    {
        DISPPARAMS params {args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        return object_->Invoke(id, GUID_NULL, 0, flags, &params, nullptr, excep, argErr);
    }
    // The value is always written to lVal, which only suits the 4-byte types VT_I4 and VT_UI4 used
    // with this helper.
    static VARIANT number(VARTYPE vt, LONG value)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = vt;
        v.lVal = value;
        return v;
    }
    static VARIANT reference(VARTYPE vt, void *target)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BYREF | vt;
        v.byref = target;
        return v;
    }

    AnsweringHAL *object_ = nullptr;
};

} // namespace

TEST(HALClasses, EachDigitHasItsNamedClass)
{
    // Each scanner class's kClsid equals its named class id and the entry at its digit in
    // CLSID_ZBRHALPQMT. The inner loop compares each digit only with the digits below it, so every
    // one of the 45 pairs is checked once for distinctness.
    const CLSID *named[]
        = {&CLSID_ZBRHALPQMT_0, &CLSID_ZBRHALPQMT_1, &CLSID_ZBRHALPQMT_2, &CLSID_ZBRHALPQMT_3,
           &CLSID_ZBRHALPQMT_4, &CLSID_ZBRHALPQMT_5, &CLSID_ZBRHALPQMT_6, &CLSID_ZBRHALPQMT_7,
           &CLSID_ZBRHALPQMT_8, &CLSID_ZBRHALPQMT_9};
    const CLSID *classes[]
        = {&CZBRHALScanner_0::kClsid, &CZBRHALScanner_1::kClsid, &CZBRHALScanner_2::kClsid,
           &CZBRHALScanner_3::kClsid, &CZBRHALScanner_4::kClsid, &CZBRHALScanner_5::kClsid,
           &CZBRHALScanner_6::kClsid, &CZBRHALScanner_7::kClsid, &CZBRHALScanner_8::kClsid,
           &CZBRHALScanner_9::kClsid};
    for (size_t digit = 0; digit < 10; ++digit) {
        SCOPED_TRACE(digit);
        EXPECT_EQ(*classes[digit], *named[digit]);
        EXPECT_EQ(CLSID_ZBRHALPQMT[digit], *named[digit]);
        for (size_t other = 0; other < digit; ++other)
            EXPECT_NE(*named[digit], *named[other]) << other;
    }
}

TEST_F(HALClassTest, AnswersItsEventsConnectionPointThatNeverFires)
{
    IConnectionPointContainer *container = nullptr;
    ASSERT_EQ(object_->QueryInterface(IID_IConnectionPointContainer,
                                      reinterpret_cast<void **>(&container)),
              S_OK);
    // The pointer is preset to a non-null value to show that the failing lookup writes null.
    IConnectionPoint *point = reinterpret_cast<IConnectionPoint *>(1);
    EXPECT_EQ(container->FindConnectionPoint(IID_IZBRHAL, &point), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point, nullptr);
    ASSERT_EQ(container->FindConnectionPoint(DIID_IZBRHALEvents, &point), S_OK);
    IID iid {};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, DIID_IZBRHALEvents);
    IConnectionPointContainer *back = nullptr;
    ASSERT_EQ(point->GetConnectionPointContainer(&back), S_OK);
    // The point leads back to the very container it came from, with a reference that must be
    // released.
    EXPECT_EQ(back, container);
    back->Release();

    Sink *sink = new Sink;
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    /* A sink without the events interface is refused. */
    DWORD refused = 0;
    EXPECT_EQ(point->Advise(static_cast<IZBRHAL *>(object_), &refused), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    // Release returning 0 shows that Unadvise dropped the point's reference to the sink.
    EXPECT_EQ(sink->Release(), 0u) << "the point let the sink go";
    point->Release();
    container->Release();
}

/* A client that looks for the events by enumerating the container's points finds the one
 * point of the events interface, and an enumerator that steps, starts again and copies. */
TEST_F(HALClassTest, ItsConnectionPointsCanBeEnumerated)
{
    IConnectionPointContainer *container = nullptr;
    ASSERT_EQ(object_->QueryInterface(IID_IConnectionPointContainer,
                                      reinterpret_cast<void **>(&container)),
              S_OK);
    IEnumConnectionPoints *points = nullptr;
    ASSERT_EQ(container->EnumConnectionPoints(&points), S_OK);
    ASSERT_NE(points, nullptr);
    IConnectionPoint *fetched[2] = {nullptr, nullptr};
    ULONG count = 0;
    // Asking for two points with S_FALSE and a count of 1 means the container holds one point.
    EXPECT_EQ(points->Next(2, fetched, &count), S_FALSE);
    ASSERT_EQ(count, 1u);
    IID iid {};
    EXPECT_EQ(fetched[0]->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, DIID_IZBRHALEvents);
    fetched[0]->Release();
    EXPECT_EQ(points->Next(1, fetched, nullptr), S_FALSE) << "past the end";
    EXPECT_EQ(points->Reset(), S_OK);
    IEnumConnectionPoints *copy = nullptr;
    // The copy is made after Reset, so it starts at the first point. Its Next still succeeds after
    // the original has skipped past the end, which shows the two keep separate places.
    ASSERT_EQ(points->Clone(&copy), S_OK);
    EXPECT_EQ(points->Skip(1), S_OK);
    EXPECT_EQ(points->Skip(1), S_FALSE);
    EXPECT_EQ(copy->Next(1, fetched, nullptr), S_OK) << "the copy keeps its own place";
    fetched[0]->Release();
    copy->Release();
    points->Release();
    container->Release();
}

TEST_F(HALClassTest, LateBindingFindsTheFourMethodsByName)
{
    IDispatch *dispatch = nullptr;
    ASSERT_EQ(object_->QueryInterface(IID_IDispatch, reinterpret_cast<void **>(&dispatch)), S_OK);
    const struct {
        const char16_t *name;
        DISPID id;
        HRESULT hr;
    } cases[] = {
        {u"LockScanner", 1, S_OK},
        {u"unlockscanner", 2, S_OK},
        {u"CONTROL", 3, S_OK},
        {u"Read", 4, S_OK},
        {u"Scan", DISPID_UNKNOWN, DISP_E_UNKNOWNNAME},
    };
    for (const auto &c : cases) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
        DISPID id = 0;
        // Names are matched without regard to case and map to DISPIDs 1 to 4. An unknown name gets
        // DISPID_UNKNOWN and DISP_E_UNKNOWNNAME.
        EXPECT_EQ(dispatch->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), c.hr);
        EXPECT_EQ(id, c.id);
    }
    // The count is preset to 7 to show that 0 is actually written: there is no type information.
    UINT count = 7;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    dispatch->Release();
}

/* A late-bound lock reaches the scanner object with its arguments and keeps the HAL's
 * non-negative answers; a refusal comes as the exception's code. */
TEST_F(HALClassTest, LateBoundCallsReachTheScannerObject)
{
    LONG status = -1;
    AnsweringScanner::answer = 170;
    // Reversed, the arguments are pid 4242, the status reference and timeout 5000. The
    // non-negative answer 170 comes back unchanged as Invoke's result.
    EXPECT_EQ(invoke(DISPID_ZBRHAL_LOCKSCANNER,
                     {number(VT_UI4, 5000), reference(VT_I4, &status), number(VT_I4, 4242)}),
              170);
    EXPECT_EQ(status, 0);

    AnsweringScanner::answer = S_OK;
    platform::UniqueBstr in(SysAllocString(u"<HAL_CLSID/>"));
    VARIANT vIn = number(VT_UI4, 9);
    VARIANT vOut;
    VariantInit(&vOut);
    BSTR out = nullptr;
    VARIANT xmlIn;
    VariantInit(&xmlIn);
    xmlIn.vt = VT_BSTR;
    xmlIn.bstrVal = in.get();
    // Reversed, the arguments are code 14, the input XML, the output string reference, the input
    // buffer and the output buffer.
    EXPECT_EQ(invoke(DISPID_ZBRHAL_CONTROL,
                     {reference(VT_VARIANT, &vOut), reference(VT_VARIANT, &vIn),
                      reference(VT_BSTR, &out), xmlIn, number(VT_I4, 14)}),
              S_OK);
    const platform::UniqueBstr owned(out);
    EXPECT_EQ(std::u16string(out), u"<Out/>");
    ASSERT_EQ(AnsweringScanner::calls.size(), 2u);
    EXPECT_EQ(AnsweringScanner::calls[0].first, 4242);
    EXPECT_EQ(AnsweringScanner::calls[0].second, 5000);
    EXPECT_EQ(AnsweringScanner::calls[1].first, 14);
    // 12 is the length of "<HAL_CLSID/>". The VT_UI4 shows the scanner received the referenced
    // variant's own type.
    EXPECT_EQ(AnsweringScanner::calls[1].second, 12);
    EXPECT_EQ(AnsweringScanner::calls[1].vt, VT_UI4);

    AnsweringScanner::answer = E_INVALIDARG;
    EXCEPINFO excep {};
    // A negative answer turns Invoke's result into DISP_E_EXCEPTION, and the scanner's code is
    // carried in scode.
    EXPECT_EQ(invoke(DISPID_ZBRHAL_LOCKSCANNER,
                     {number(VT_UI4, 5000), reference(VT_I4, &status), number(VT_I4, 1)}, &excep),
              DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, E_INVALIDARG);
}

/* A script passes its numbers as it holds them and its variables by reference as variants:
 * the dispatch converts them as one over a type library does, and writes each output back
 * into the caller's variant as the parameter's type. */
TEST_F(HALClassTest, LateBoundArgumentsAreConvertedAsATypeLibrarysDispatchDoes)
{
    SHORT shortPid = 7;
    VARIANT heldPid = number(VT_I4, 7);
    VARIANT small;
    VariantInit(&small);
    small.vt = VT_I2;
    small.iVal = 7;
    VARIANT real;
    VariantInit(&real);
    real.vt = VT_R8;
    real.dblVal = 7.4;
    VARIANT tiny;
    VariantInit(&tiny);
    tiny.vt = VT_UI1;
    tiny.bVal = 7;
    // Every form of the pid, including 7.4 rounded and values passed by reference, must reach the
    // scanner as 7.
    const struct {
        const char *name;
        VARIANT pid;
    } cases[] = {
        {"VT_I2", small},
        {"VT_UI1", tiny},
        {"VT_R8, rounded", real},
        {"VT_BYREF|VT_I2", reference(VT_I2, &shortPid)},
        {"VT_BYREF|VT_VARIANT", reference(VT_VARIANT, &heldPid)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AnsweringScanner::calls.clear();
        VARIANT status;
        VariantInit(&status);
        status.vt = VT_I2;
        status.iVal = 3;
        EXPECT_EQ(invoke(DISPID_ZBRHAL_LOCKSCANNER,
                         {number(VT_I4, 500), reference(VT_VARIANT, &status), c.pid}),
                  S_OK);
        ASSERT_EQ(AnsweringScanner::calls.size(), 1u);
        EXPECT_EQ(AnsweringScanner::calls[0].first, 7);
        // The status variant goes in holding VT_I2 3 and comes back as VT_I4 0, because the output
        // is written with the parameter's LONG type.
        EXPECT_EQ(status.vt, VT_I4);
        EXPECT_EQ(status.lVal, 0);
    }

    VARIANT xmlOut;
    VariantInit(&xmlOut);
    VARIANT bufIn = number(VT_UI4, 9);
    VARIANT bufOut;
    VariantInit(&bufOut);
    // Reversed, the input XML here is a null BSTR reference, which is refused before the scanner
    // is reached. The input buffer passed by value is accepted, as it is in the call that follows.
    EXPECT_EQ(invoke(DISPID_ZBRHAL_CONTROL,
                     {reference(VT_VARIANT, &bufOut), bufIn, reference(VT_VARIANT, &xmlOut),
                      reference(VT_BSTR, nullptr), small}),
              DISP_E_TYPEMISMATCH)
        << "a null reference is no string";
    platform::UniqueBstr in(SysAllocString(u"<In/>"));
    VARIANT xmlIn;
    VariantInit(&xmlIn);
    xmlIn.vt = VT_BSTR;
    xmlIn.bstrVal = in.get();
    EXPECT_EQ(invoke(DISPID_ZBRHAL_CONTROL,
                     {reference(VT_VARIANT, &bufOut), bufIn, reference(VT_VARIANT, &xmlOut), xmlIn,
                      small}),
              S_OK);
    ASSERT_EQ(xmlOut.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(xmlOut.bstrVal), u"<Out/>");
    // The output string written into the caller's variant belongs to the caller and is freed here.
    VariantClear(&xmlOut);
}

TEST_F(HALClassTest, LateBoundCallsWithWrongArgumentsReachNothing)
{
    LONG status = 0;
    // argErr is an index into the reversed argument array: 1 is the status passed by value and 2
    // is the string passed for the process. When no single argument is at fault, argErr keeps its
    // preset 99.
    const struct {
        const char *name;
        DISPID id;
        std::vector<VARIANT> args;
        WORD flags;
        HRESULT hr;
        UINT argErr;
    } cases[] = {
        {"status by value",
         DISPID_ZBRHAL_LOCKSCANNER,
         {number(VT_UI4, 5000), number(VT_I4, 0), number(VT_I4, 1)},
         DISPATCH_METHOD,
         DISP_E_TYPEMISMATCH,
         1},
        {"a string for the process",
         DISPID_ZBRHAL_LOCKSCANNER,
         {number(VT_UI4, 5000), reference(VT_I4, &status), reference(VT_BSTR, nullptr)},
         DISPATCH_METHOD,
         DISP_E_TYPEMISMATCH,
         2},
        {"one argument short",
         DISPID_ZBRHAL_LOCKSCANNER,
         {reference(VT_I4, &status), number(VT_I4, 1)},
         DISPATCH_METHOD,
         DISP_E_BADPARAMCOUNT,
         99},
        {"a property get",
         DISPID_ZBRHAL_UNLOCKSCANNER,
         {reference(VT_I4, &status)},
         DISPATCH_PROPERTYGET,
         DISP_E_MEMBERNOTFOUND,
         99},
        {"an unknown id", 9, {}, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND, 99},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UINT argErr = 99;
        EXPECT_EQ(invoke(c.id, c.args, nullptr, &argErr, c.flags), c.hr);
        EXPECT_EQ(argErr, c.argErr);
    }
    // None of the refused calls reached the scanner object.
    EXPECT_TRUE(AnsweringScanner::calls.empty());
}
