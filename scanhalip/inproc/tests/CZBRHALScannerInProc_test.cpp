/*
 * Tests how CZBRHALScannerInProc forwards calls to a HAL class that it binds through COM. Two
 * scripted classes are registered as local servers inside the test process before each object is
 * created, and a third class id has no class registered at all. Calls go through CallControl and
 * CallRead, and the checks cover which codes reach the bound class, and in what order. They also
 * check how many times each class is created, whether the results and XML come back unchanged, how
 * the lock gates Read, whether racing opens bind only once, and which log lines are written.
 * TearDown releases the object before the classes are revoked.
 */
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel/processthreadsapi.h"
#include "platform/oleaut/comerror.h"

#include "interfaces/hal/ZBRHALClassIds.h"
#include "interfaces/hal/ZBRHALCodes.h"

#include "scanhalip/inproc/CZBRHALScannerInProc.h"
#include "scanhalip/inproc/tests/InProcTestSupport.h"
#include "tests/support/RecordingLogSink.h"
#include "tests/support/ScriptedHALClass.h"

namespace inproc_test {
namespace {

using scanstack::test::HALCallRecord;
using scanstack::test::ScriptedHAL;
using scanstack::test::ScriptedHALClass;

constexpr CLSID kFirstHAL = platform::guidFromText("1E0C9A55-7D32-4B8E-9F61-0A2B3C4D5E01");
constexpr CLSID kSecondHAL = platform::guidFromText("1E0C9A55-7D32-4B8E-9F61-0A2B3C4D5E02");
// No class is registered for this id, so opening it fails with REGDB_E_CLASSNOTREG.
constexpr CLSID kUnservedHAL = platform::guidFromText("1E0C9A55-7D32-4B8E-9F61-0A2B3C4D5E03");

class ForwardingTest : public ApartmentTest
{
protected:
    void SetUp() override
    {
        ApartmentTest::SetUp();
        // Registered as local servers, so the object binds them through COM just as it binds the
        // service.
        first_ = std::make_unique<ScriptedHALClass>(kFirstHAL, CLSCTX_LOCAL_SERVER);
        second_ = std::make_unique<ScriptedHALClass>(kSecondHAL, CLSCTX_LOCAL_SERVER);
        ASSERT_TRUE(first_->registered() && second_->registered());
        object_ = std::make_unique<CZBRHALScannerInProc>();
    }
    void TearDown() override
    {
        // The object goes first, so it lets go of its bound HAL before the class objects are
        // dropped.
        object_.reset();
        first_.reset();
        second_.reset();
        ApartmentTest::TearDown();
    }

    HRESULT Open(REFCLSID clsid, LONG lCC = ZBRHAL_CC_OPEN)
    {
        // Code 14 (ZBRHAL_CC_OPEN) unless another word is given; the XML is the class id in the
        // clients' format.
        return CallControl(*object_, lCC, OpenRequest(clsid).c_str()).hr;
    }
    HRESULT Lock(LONG *plStatus = nullptr)
    {
        LONG lStatus = -1;
        // This process's id with a 5000 timeout; the status goes to a local unless the caller asks
        // for it.
        return object_->raw_LockScanner(static_cast<LONG>(GetCurrentProcessId()),
                                        plStatus ? plStatus : &lStatus, 5000);
    }
    HRESULT Unlock()
    {
        LONG lStatus = -1;
        return object_->raw_UnlockScanner(&lStatus);
    }

    std::unique_ptr<ScriptedHALClass> first_;
    std::unique_ptr<ScriptedHALClass> second_;
    std::unique_ptr<CZBRHALScannerInProc> object_;
};

TEST_F(ForwardingTest, CodeZeroAnswersTheTenHALClassesItselfBoundOrNot)
{
    std::u16string expected = u"<HALIDList ScannerModel=\"PQMT\">";
    const std::u16string spacing(31, u' ');
    // Each entry gets 31 spaces, a one-digit ID from 0 to 9, and the braced class id at that
    // index.
    for (int i = 0; i < 10; ++i)
        expected += spacing + u"<HALGUID ID=\"" + std::u16string(1, static_cast<char16_t>(u'0' + i))
            + u"\">" + BracedGuidText(CLSID_ZBRHALPQMT[static_cast<size_t>(i)]) + u"</HALGUID>";
    expected += spacing + u"</HALIDList>";

    const ControlAnswer before = CallControl(*object_, ZBRHAL_CC_GET_SCANNERS);
    EXPECT_EQ(before.hr, S_OK);
    EXPECT_EQ(before.xmlOut, expected);

    ASSERT_EQ(Open(kFirstHAL), S_OK);
    // 0x00000100 has a low byte of zero, so it is still code zero and is answered by the object;
    // the bound class sees only the open's two codes.
    EXPECT_EQ(CallControl(*object_, 0x00000100).xmlOut, expected);
    // The open tells the class this process's id before forwarding the open itself.
    EXPECT_EQ(first_->hal().controlCodes(), (std::vector<LONG> {ZBRHAL_CC_SET_PROCESS_ID, 14}));
}

TEST_F(ForwardingTest, BindingFollowsTheOpenRequests)
{
    struct Step {
        LONG lCC;
        std::u16string xml;
        HRESULT expected;
    };
    const std::u16string notXml = u"<HAL_CLSID>";
    const std::u16string notClsid = u"<HAL_CLSID>first</HAL_CLSID>";
    // Each case starts from a fresh fixture. In 0x0000010E the low byte is 14 and the value byte
    // is 1, yet it binds. Before binding, 0x80000005 gives E_FAIL while codes with bit 30 set give
    // E_NOTIMPL. After binding, 0x80000005 reaches the class and bit 30 is still refused.
    const struct {
        const char *name;
        std::vector<Step> steps;
        std::vector<LONG> firstSaw;
        int firstCreations;
    } cases[] = {
        {"a value byte binds like 14 and the whole word is forwarded",
         {{0x0000010E, OpenRequest(kFirstHAL), S_OK}},
         {ZBRHAL_CC_SET_PROCESS_ID, 0x0000010E},
         1},
        {"a second open naming another class keeps the first",
         {{14, OpenRequest(kFirstHAL), S_OK}, {14, OpenRequest(kSecondHAL), S_OK}},
         {ZBRHAL_CC_SET_PROCESS_ID, 14, 14},
         1},
        {"codes before binding",
         {{ZBRHAL_CC_CLOSE, u"", E_NOTIMPL},
          {static_cast<LONG>(0x80000005), u"", E_FAIL},
          {static_cast<LONG>(0xC0000001), u"", E_NOTIMPL}},
         {},
         0},
        {"codes after binding: close and non-standard codes go on, bit 30 does not",
         {{14, OpenRequest(kFirstHAL), S_OK},
          {ZBRHAL_CC_CLOSE, u"", S_OK},
          {static_cast<LONG>(0x80000005), u"", S_OK},
          {static_cast<LONG>(0xC0000001), u"", E_NOTIMPL},
          {ZBRHAL_CC_CLOSE, u"", S_OK}},
         {ZBRHAL_CC_SET_PROCESS_ID, 14, ZBRHAL_CC_CLOSE, static_cast<LONG>(0x80000005),
          ZBRHAL_CC_CLOSE},
         1},
        {"bad requests bind nothing",
         {{14, notXml, E_FAIL},
          {14, notClsid, E_FAIL},
          {14, u"", E_FAIL},
          {ZBRHAL_CC_CLOSE, u"", E_NOTIMPL}},
         {},
         0},
        {"a class COM cannot create answers the creation's result and binds nothing",
         {{14, OpenRequest(kUnservedHAL), REGDB_E_CLASSNOTREG},
          {ZBRHAL_CC_CLOSE, u"", E_NOTIMPL},
          {14, OpenRequest(kFirstHAL), S_OK}},
         {ZBRHAL_CC_SET_PROCESS_ID, 14},
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown and then SetUp give every case new classes and a new object; the fixture's own
        // TearDown still runs after the last case.
        TearDown();
        SetUp();
        for (const Step &step : c.steps)
            EXPECT_EQ(
                CallControl(*object_, step.lCC, step.xml.empty() ? nullptr : step.xml.c_str()).hr,
                step.expected)
                << std::hex << step.lCC;
        EXPECT_EQ(first_->hal().controlCodes(), c.firstSaw);
        EXPECT_EQ(first_->creations(), c.firstCreations);
        // The second class is never created: no case opens it first, and a later open naming it
        // keeps the first binding.
        EXPECT_EQ(second_->creations(), 0);
    }
}

TEST_F(ForwardingTest, BindingTellsTheServiceThisProcessAndKeepsAFailedTell)
{
    first_->hal().answer(ZBRHAL_CC_SET_PROCESS_ID, {E_ACCESSDENIED});
    // The failed tell is what the open returns, and the open code itself is not sent: only one
    // call is recorded.
    EXPECT_EQ(Open(kFirstHAL), E_ACCESSDENIED);

    const std::vector<HALCallRecord> calls = first_->hal().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].code, ZBRHAL_CC_SET_PROCESS_ID);
    EXPECT_FALSE(calls[0].xmlIn.has_value());
    // The process id travels in the input buffer as VT_UI4, with no XML.
    EXPECT_EQ(calls[0].vtIn, VT_UI4);
    EXPECT_EQ(calls[0].ulIn, GetCurrentProcessId());

    /* Still bound: the close reaches the service, and a new open creates nothing more but
     * tells the process again, once. */
    EXPECT_EQ(CallControl(*object_, ZBRHAL_CC_CLOSE).hr, S_OK);
    first_->hal().answer(ZBRHAL_CC_SET_PROCESS_ID, {S_OK});
    EXPECT_EQ(Open(kFirstHAL), S_OK);
    // Once the tell has succeeded, further opens go straight through: one tell, then two opens.
    EXPECT_EQ(Open(kFirstHAL), S_OK);
    EXPECT_EQ(first_->creations(), 1);
    EXPECT_EQ(first_->hal().controlCodes(),
              (std::vector<LONG> {ZBRHAL_CC_SET_PROCESS_ID, ZBRHAL_CC_CLOSE,
                                  ZBRHAL_CC_SET_PROCESS_ID, ZBRHAL_CC_OPEN, ZBRHAL_CC_OPEN}));
}

TEST_F(ForwardingTest, AFailedTellIsAnsweredAgainUntilTheServiceTakesIt)
{
    first_->hal().answer(ZBRHAL_CC_SET_PROCESS_ID, {E_ACCESSDENIED});
    // Each open repeats the tell while it keeps failing, and never sends the open.
    EXPECT_EQ(Open(kFirstHAL), E_ACCESSDENIED);
    EXPECT_EQ(Open(kFirstHAL), E_ACCESSDENIED);
    EXPECT_EQ(first_->hal().controlCodes(),
              (std::vector<LONG> {ZBRHAL_CC_SET_PROCESS_ID, ZBRHAL_CC_SET_PROCESS_ID}));
}

TEST_F(ForwardingTest, ResultsOfTheServiceComeBackUntouched)
{
    ASSERT_EQ(Open(kFirstHAL), S_OK);
    // The failure codes come back verbatim, each together with the class's XML output.
    for (HRESULT answer : {ZBRHAL_RC_BUSY, ZBRHAL_RC_LLD_FAILED, HRESULT(0x80070050), E_FAIL}) {
        first_->hal().answer(ZBRHAL_CC_SET_CURRENT, {answer, u"<Out/>"});
        const ControlAnswer a = CallControl(*object_, ZBRHAL_CC_SET_CURRENT, u"<Settings/>");
        EXPECT_EQ(a.hr, answer);
        EXPECT_EQ(a.xmlOut, u"<Out/>");
    }
    EXPECT_EQ(first_->hal().calls().back().xmlIn, u"<Settings/>");
}

TEST_F(ForwardingTest, ControlRefusesMissingOutputs)
{
    ASSERT_EQ(Open(kFirstHAL), S_OK);
    BSTR out = nullptr;
    VARIANT buf;
    VariantInit(&buf);
    // A null XML-out or buffer pointer gives E_FAIL, even for code zero, which the object answers
    // itself; none of them reaches the class.
    EXPECT_EQ(object_->raw_Control(0, nullptr, nullptr, &buf, &buf), E_FAIL);
    EXPECT_EQ(object_->raw_Control(8, nullptr, &out, nullptr, &buf), E_FAIL);
    EXPECT_EQ(object_->raw_Control(8, nullptr, &out, &buf, nullptr), E_FAIL);
    EXPECT_EQ(first_->hal().controlCodes().size(), 2u);
}

TEST_F(ForwardingTest, LockAndUnlockNeedABindingAndTheirArguments)
{
    LONG lStatus = -1;
    // A zero process id or a null status pointer is refused before the binding is checked. Without
    // a binding, Lock gives E_NOTIMPL, Unlock gives E_FAIL and Read gives ZBRHAL_E_NOT_LOCKED.
    EXPECT_EQ(object_->raw_LockScanner(0, &lStatus, 5000), E_INVALIDARG);
    EXPECT_EQ(object_->raw_LockScanner(1, nullptr, 5000), E_INVALIDARG);
    EXPECT_EQ(Lock(), E_NOTIMPL);
    EXPECT_EQ(object_->raw_UnlockScanner(nullptr), E_INVALIDARG);
    EXPECT_EQ(Unlock(), E_FAIL);
    EXPECT_EQ(CallRead(*object_, 3), ZBRHAL_E_NOT_LOCKED);
}

TEST_F(ForwardingTest, ReadIsForwardedOnlyWhileLockedWithinTheBoundaries)
{
    ASSERT_EQ(Open(kFirstHAL), S_OK);
    ScriptedHAL &hal = first_->hal();
    EXPECT_EQ(CallRead(*object_, 3), ZBRHAL_E_NOT_LOCKED);

    /* A lock the service refuses as busy still counts as attempted. */
    hal.lockResult = ZBRHAL_RC_BUSY;
    LONG lStatus = -1;
    EXPECT_EQ(Lock(&lStatus), ZBRHAL_RC_BUSY);
    // The status comes from the scripted HAL, which sets 0 even while it answers busy.
    EXPECT_EQ(lStatus, 0);
    for (LONG lBoundary : {0, 7, -1})
        EXPECT_EQ(CallRead(*object_, lBoundary), ZBRHAL_E_UNKNOWN_SESSION_LEVEL) << lBoundary;
    EXPECT_EQ(hal.count("Read"), 0u);

    hal.readResult = E_OUTOFMEMORY;
    // The HAL's Read failure is returned unchanged, and the read still counts as forwarded.
    EXPECT_EQ(CallRead(*object_, 1, u"R", u"M"), E_OUTOFMEMORY);
    hal.readResult = S_OK;
    EXPECT_EQ(CallRead(*object_, 6), S_OK);
    ASSERT_EQ(hal.count("Read"), 2u);
    const HALCallRecord read = hal.calls().back();
    // The boundary reaches the HAL as the record's code.
    EXPECT_EQ(read.code, 6);

    /* A failed unlock keeps the flag; a good one clears it. */
    hal.unlockResult = E_FAIL;
    EXPECT_EQ(Unlock(), E_FAIL);
    EXPECT_EQ(CallRead(*object_, 3), S_OK);
    hal.unlockResult = S_OK;
    EXPECT_EQ(Unlock(), S_OK);
    EXPECT_EQ(CallRead(*object_, 3), ZBRHAL_E_NOT_LOCKED);
    // Once a good unlock has cleared the flag, unlocking again gives E_FAIL.
    EXPECT_EQ(Unlock(), E_FAIL);
    EXPECT_EQ(hal.count("Read"), 3u);
}

TEST_F(ForwardingTest, OpensAtOnceFromManyThreadsBindOnce)
{
    std::vector<std::thread> threads;
    std::vector<HRESULT> results(8, E_UNEXPECTED);
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = Open(i % 2 ? kFirstHAL : kSecondHAL); });
    for (std::thread &t : threads)
        t.join();
    for (HRESULT hr : results)
        EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(first_->creations() + second_->creations(), 1);
}

TEST_F(ForwardingTest, SendHALControlPassesTheCodeAndFreesWhatComesBack)
{
    // Before binding, SendHALControl answers E_NOTIMPL, just as Control does.
    EXPECT_EQ(object_->SendHALControl(ZBRHAL_CC_CANCEL_OPERATION, nullptr), E_NOTIMPL);
    ASSERT_EQ(Open(kFirstHAL), S_OK);
    first_->hal().answer(ZBRHAL_CC_CANCEL_OPERATION, {ZBRHAL_RC_LLD_FAILED});
    EXPECT_EQ(object_->SendHALControl(ZBRHAL_CC_CANCEL_OPERATION, nullptr), ZBRHAL_RC_LLD_FAILED);
    const HALCallRecord call = first_->hal().calls().back();
    EXPECT_EQ(call.code, ZBRHAL_CC_CANCEL_OPERATION);
    EXPECT_FALSE(call.xmlIn.has_value());
    // Sent with no XML and an empty input buffer.
    EXPECT_EQ(call.vtIn, VT_EMPTY);
}

TEST_F(ForwardingTest, LogsTheBindingAndTheOrphanedOutput)
{
    const std::u16string feature = u"CZBRHALScannerInProc Interface";
    auto sink = RecordingLogSink::install();
    // Records errors, warnings and info lines for this feature only.
    sink->setLevel(feature, LOG_ENTRY_ERROR | LOG_ENTRY_WARNING | LOG_ENTRY_INFO);

    EXPECT_EQ(Open(kUnservedHAL), REGDB_E_CLASSNOTREG);
    // Logged as CC 0x0E, Flags 0x01, Value 0x0002: the low byte is the code, the next 16 bits are
    // the value and the top byte holds the flags.
    EXPECT_EQ(Open(kFirstHAL, 0x0100020E), S_OK);
    // SendHALControl has nowhere to return the XML output, so it is logged as orphaned.
    first_->hal().answer(ZBRHAL_CC_CLOSE, {S_OK, u"<Out/>"});
    EXPECT_EQ(object_->SendHALControl(ZBRHAL_CC_CLOSE, nullptr), S_OK);
    // raw_Control logs this failure as an exception from the service, and SendHALControl logs it
    // again with the _com_error message.
    first_->hal().answer(ZBRHAL_CC_CANCEL_OPERATION, {E_ACCESSDENIED});
    EXPECT_EQ(object_->SendHALControl(ZBRHAL_CC_CANCEL_OPERATION, nullptr), E_ACCESSDENIED);
    const std::u16string unserved = BracedGuidText(kUnservedHAL);
    const std::u16string first = BracedGuidText(kFirstHAL);
    // 0x80040154 is REGDB_E_CLASSNOTREG, the creation failure from the unserved open.
    EXPECT_EQ(sink->texts(feature),
              (std::vector<std::u16string> {
                  u"raw_Control Entered.",
                  u"STANDARD CONTROL CODE: CC = 0x0E, Flags = 0x00, Value = 0x0000",
                  u"Couldn't CoCreate a \"" + unserved + u"\"",
                  u"raw_Control Exited: (0x80040154)",
                  u"raw_Control Entered.",
                  u"STANDARD CONTROL CODE: CC = 0x0E, Flags = 0x01, Value = 0x0002",
                  u"HAL Service Opened - \"" + first + u"\"",
                  u"raw_Control Exited: (0x00000000)",
                  u"SendHALControl Entered.",
                  u"raw_Control Entered.",
                  u"STANDARD CONTROL CODE: CC = 0x0F, Flags = 0x00, Value = 0x0000",
                  u"raw_Control Exited: (0x00000000)",
                  u"SendHALControl losing orphaned XML output: <Out/>",
                  u"SendHALControl Exited: (0x00000000)",
                  u"SendHALControl Entered.",
                  u"raw_Control Entered.",
                  u"STANDARD CONTROL CODE: CC = 0x0B, Flags = 0x00, Value = 0x0000",
                  u"CZBRHALScannerInProc::raw_Control HAL Service threw exception 0x80070005 on "
                  u"Control",
                  u"raw_Control Exited: (0x80070005)",
                  u"SendHALControl Exception caught. Error = 0x80070005, Description: "
                      + std::u16string(_com_error(E_ACCESSDENIED).ErrorMessage()),
                  u"SendHALControl Exited: (0x80070005)",
              }));
}

} // namespace
} // namespace inproc_test
