/*
 * raw_Control over the scripted driver: the checks every code shares, the codes the driver
 * answers (their arguments, results and log lines), the open and close codes with the
 * reading mark, the client's buffers, the pass-through and the client's own codes.
 */
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/memory/memoryapi.h"
#include "platform/session/wtsapi32.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "interfaces/lld/LLDControlCodes.h"

#include "foundation/util/MakerFolders.h"

#include "scanhal/scanner/HALReadingMark.h"
#include "scanhal/scanner/ZBRHALResults.h"
#include "scanhal/scanner/tests/ScannerTestSupport.h"
#include "tests/support/temp_world.h"

using namespace scanhal::test;

namespace {

FakeControlAnswer refusal(LONG code)
{
    return {FALSE, {}, {}, FakeResultDocument(code)};
}

// Each test starts with a fresh scanner from makeScanner() with no arguments; nothing is opened
// until a test calls open() or sends code 14 itself.
class ControlTest : public ScannerTest
{
protected:
    void SetUp() override
    {
        ScannerTest::SetUp();
        scanner_ = makeScanner();
    }

    /* The scanner opened through code 14, with the driver's log of it forgotten. */
    void open()
    {
        // An ASSERT in a void helper returns only from open(), not from the test, so a failed open
        // still lets the test run on and report its own checks.
        ASSERT_EQ(control(*scanner_, 14), S_OK);
        // Forgetting the open's driver calls and log lines lets later checks on codes(), callsOf()
        // and logged() see only what the test itself caused.
        script_->reset();
        sink_->clear();
    }

    std::unique_ptr<CZBRHALScanner> scanner_;
};

} // namespace

// Each of the first three calls leaves out one of strXMLOut, pvBufIn and pvBufOut, and each
// answers E_FAIL; a code with the top bit set answers E_NOTIMPL. No driver code is reached and no
// "STANDARD CONTROL CODE" trace line is written, so these checks run before the code is even
// traced.
TEST_F(ControlTest, SharedChecksComeBeforeTheCode)
{
    ControlArguments args;
    EXPECT_EQ(scanner_->raw_Control(4, nullptr, nullptr, &args.in, &args.out), E_FAIL);
    EXPECT_EQ(scanner_->raw_Control(4, nullptr, &args.xmlOut, nullptr, &args.out), E_FAIL);
    EXPECT_EQ(scanner_->raw_Control(4, nullptr, &args.xmlOut, &args.in, nullptr), E_FAIL);
    EXPECT_EQ(control(*scanner_, static_cast<LONG>(0x80000004)), E_NOTIMPL);
    EXPECT_TRUE(script_->codes().empty());
    for (const std::u16string &text : sink_->texts(kDataFeature))
        EXPECT_EQ(text.find(u"STANDARD CONTROL CODE"), std::u16string::npos);
}

// Codes with no meaning answer S_OK and reach no driver. The trace line for 0x7E1234FF shows how a
// code is split: the low byte 0xFF is the code, the top byte 0x7E the flags, and the middle 16
// bits 0x1234 the value.
TEST_F(ControlTest, CodesWithoutMeaningDoNothing)
{
    for (LONG lCC : {1, 2, 40, 0x7F, 0xFF, 0x7E1234FF}) {
        SCOPED_TRACE(lCC);
        EXPECT_EQ(control(*scanner_, lCC), S_OK);
    }
    EXPECT_TRUE(script_->codes().empty());
    EXPECT_TRUE(
        logged(u"STANDARD CONTROL CODE: CC: 0xFF, Flags: 0x7E, Value: 0x1234", kDataFeature));
}

// Each entry gives the client code, the driver code it becomes, whether the opened device handle
// goes with it, whether the XML in reaches the driver, and the input bytes the driver must
// receive.
TEST_F(ControlTest, DriverCodesPassTheirArguments)
{
    open();
    const struct {
        LONG cc;
        DWORD lldCode;
        bool handle;
        bool xmlIn;
        bool xmlOut;
        std::vector<BYTE> in;
    } cases[] = {
        {0, LLD_CC_GET_SCANNERS, false, false, true, {}},
        {4, LLD_CC_INFO, true, false, true, {}},
        {6, LLD_CC_GET_SUPPORTED, true, false, true, {}},
        {7, LLD_CC_GET_CURRENT, true, false, true, {}},
        {8, LLD_CC_SET_CURRENT, true, true, true, {}},
        {9, LLD_CC_RESET_SETTINGS, true, false, true, {}},
        {10, LLD_CC_RESET_HARDWARE, true, false, false, {}},
        {11, LLD_CC_CANCEL_OPERATION, true, false, false, {}},
        {12, LLD_CC_GET_FIRMWARE_VERSION, true, false, true, {}},
        {13, LLD_CC_WRITE_FIRMWARE, true, true, true, {1, 2, 3}},
        {18, LLD_CC_EXEC_CONTROL, true, true, true, {9, 0, 0, 0}},
        {19, LLD_CC_RESET_SCANNER_COUNTER, true, true, true, {9, 0, 0, 0}},
        {22, LLD_CC_WRITE_DEFAULT_FIRMWARE, true, false, false, {}},
        {23, LLD_CC_START_CALIBRATION, true, false, true, {}},
        {25, LLD_CC_START_CLEANING, true, false, true, {}},
        {27, LLD_CC_LCD_SPLASH, true, false, false, {}},
        {29, LLD_CC_WRITE_TO_LCD, true, false, false, {1, 2, 3}},
        {32, LLD_CC_POLL_BUTTONS, true, false, true, {9, 0, 0, 0}},
        {37, LLD_CC_SET_PAGE_NUMBER, true, false, false, {9, 0, 0, 0}},
        {38, LLD_CC_CONTROL, true, false, false, {}},
        {39, LLD_CC_GET_DFD_INFO, true, false, true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cc);
        script_->reset();
        ControlArguments args;
        // A four-byte input is sent as a DWORD VARIANT, and other inputs as a byte array. For
        // example, {9,0,0,0} is sent as 9, and the driver must still see those same four bytes.
        if (c.in.size() == 4)
            args.dword(DwordOf(c.in));
        else if (!c.in.empty())
            args.bytes(c.in);
        EXPECT_EQ(control(*scanner_, c.cc, args, u"<In/>"), S_OK);
        const auto calls = script_->callsOf(c.lldCode);
        ASSERT_EQ(calls.size(), 1u);
        // kFakeHandle is the handle the scripted open gave back; only code 0 (GET_SCANNERS) goes
        // without a handle.
        EXPECT_EQ(reinterpret_cast<ULONGLONG>(calls[0].handle), c.handle ? kFakeHandle : 0u);
        EXPECT_EQ(calls[0].strIn.has_value(), c.xmlIn);
        EXPECT_EQ(calls[0].in, c.in);
    }
}

// When the driver library cannot be loaded, every listed code answers E_FAIL, including open (14),
// status (3) and pass-through (30).
TEST_F(ControlTest, DriverCodesFailWithoutDriver)
{
    auto scanner = makeScanner(false, u"no_such_library.dll");
    for (LONG cc : {0, 3, 4, 8, 13, 14, 30, 39})
        EXPECT_EQ(control(*scanner, cc), E_FAIL) << cc;
}

// Each entry pairs a code with input and output VARIANT types it refuses. Codes 5 and 31 answer
// E_INVALIDARG and the rest E_FAIL. The XML is a well-formed pass-through field list, so code 30
// fails on its input type and not on parsing.
TEST_F(ControlTest, BufferTypesAreChecked)
{
    open();
    const struct {
        LONG cc;
        VARTYPE in;
        VARTYPE out;
        HRESULT expected;
    } cases[] = {
        {13, VT_UI4, VT_EMPTY, E_FAIL},     {18, VT_I4, VT_EMPTY, E_FAIL},
        {19, VT_EMPTY, VT_EMPTY, E_FAIL},   {24, VT_I4, VT_UI4, E_FAIL},
        {26, VT_EMPTY, VT_UI4, E_FAIL},     {28, VT_UI4, VT_EMPTY, E_FAIL},
        {29, VT_UI4, VT_EMPTY, E_FAIL},     {30, VT_UI4, VT_EMPTY, E_FAIL},
        {33, VT_I4, VT_EMPTY, E_FAIL},      {35, VT_I4, VT_EMPTY, E_FAIL},
        {37, VT_EMPTY, VT_EMPTY, E_FAIL},   {5, VT_EMPTY, VT_EMPTY, E_INVALIDARG},
        {5, VT_EMPTY, VT_I8, E_INVALIDARG}, {31, VT_EMPTY, VT_BSTR, E_INVALIDARG},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cc);
        ControlArguments args;
        args.in.vt = c.in;
        args.out.vt = c.out;
        EXPECT_EQ(control(*scanner_, c.cc, args, u"0x00000001 0x00000000 0x00000010 "), c.expected);
    }
    // No refusal reaches the driver. Codes 35 and 33 also write a line naming the wrong Process Id
    // type.
    EXPECT_TRUE(script_->codes().empty());
    EXPECT_TRUE(logged(u"ZBRHAL_CC_SET_PROCESS_ID Failed: incorrect type for Process Id"));
    EXPECT_TRUE(logged(u"ZBRHAL_CC_DISABLE_BUTTON_THREAD Failed: incorrect type for Process Id"));
}

// A byte array whose single bound starts at 1 is refused; the same array starting at 0 is
// accepted.
TEST_F(ControlTest, ByteArraysMustBeOneDimensionalFromZero)
{
    open();
    ControlArguments args;
    args.bytes({1, 2});
    args.in.parray->rgsabound[0].lLbound = 1;
    EXPECT_EQ(control(*scanner_, 29, args), E_FAIL);
    args.in.parray->rgsabound[0].lLbound = 0;
    EXPECT_EQ(control(*scanner_, 29, args), S_OK);
}

// Scripted answers for a code are used in order, one per call. Here the first GET_CURRENT succeeds
// and the second is refused.
TEST_F(ControlTest, SuccessAndFailureLines)
{
    open();
    script_->answer(LLD_CC_GET_CURRENT, {{TRUE, u"<Current/>", {}, {}}, refusal(0x800B)});
    script_->answer(LLD_CC_WRITE_DEFAULT_FIRMWARE, {{TRUE, {}, {}, u"<Result/>"}});
    script_->answer(LLD_CC_POLL_BUTTON, {FakeValueAnswer<DWORD>(3)});
    script_->answer(LLD_CC_CONTROL, {{TRUE, {}, {}, {}}, {FALSE, {}, {}, {}}});

    ControlArguments current;
    // On success the driver's XML out is copied to the client's strXMLOut and traced in the data
    // feature.
    EXPECT_EQ(control(*scanner_, 7, current), S_OK);
    EXPECT_EQ(current.xmlOutText(), u"<Current/>");
    EXPECT_TRUE(logged(u"ZBRHAL_CC_GET_CURRENT: \"<Current/>\"", kDataFeature));
    // A refusal answers ZBRHAL_RC_LLD_FAILED, and the failure line quotes the driver's result
    // document.
    EXPECT_EQ(control(*scanner_, 7), ZBRHAL_RC_LLD_FAILED);
    EXPECT_TRUE(logged(u"ZBRHAL_CC_GET_CURRENT Failed: \"" + FakeResultDocument(0x800B) + u"\""));

    EXPECT_EQ(control(*scanner_, 22), S_OK);
    EXPECT_TRUE(logged(u"ZBRHAL_CC_WRITE_DEFAULT_FIRMWARE: \"<Result/>\"", kDataFeature));
    // RESET_HARDWARE has no output, so its trace line is the bare name.
    EXPECT_EQ(control(*scanner_, 10), S_OK);
    EXPECT_TRUE(logged(u"ZBRHAL_CC_RESET_HARDWARE", kDataFeature));

    // Code 31 with a VT_I4 output keeps that type and gets the polled value 3, which the trace
    // line writes as text.
    ControlArguments button;
    button.outType(VT_I4);
    EXPECT_EQ(control(*scanner_, 31, button, u"<Button/>"), S_OK);
    EXPECT_EQ(button.out.vt, VT_I4);
    EXPECT_EQ(button.out.lVal, 3);
    EXPECT_TRUE(logged(u"ZBRHAL_CC_POLL_BUTTON: \"3\"", kDataFeature));

    // A successful LLD_CC_CONTROL with no output traces "NULL". Its refusal with no result
    // document writes no "Failed" line at all.
    EXPECT_EQ(control(*scanner_, 38), S_OK);
    EXPECT_TRUE(logged(u"ZBRHAL_CC_CONTROL: \"NULL\"", kDataFeature));
    sink_->clear();
    EXPECT_EQ(control(*scanner_, 38), ZBRHAL_RC_LLD_FAILED);
    for (const std::u16string &text : sink_->texts(kFeature))
        EXPECT_EQ(text.find(u"Failed"), std::u16string::npos) << platform::toUtf8(text);
    // With nothing scripted for them, these codes get the fake driver's default success and answer
    // S_OK.
    EXPECT_EQ(control(*scanner_, 11), S_OK);
    EXPECT_EQ(control(*scanner_, 12), S_OK);
    EXPECT_EQ(control(*scanner_, 27), S_OK);
    EXPECT_TRUE(logged(u"ZBRHAL_CC_LCD_SPLASH: \"NULL\"", kDataFeature));
}

// Before any open, status answers E_FAIL with a "not opened" line, and the output's data stays 0.
TEST_F(ControlTest, StatusNeedsAnOpenDevice)
{
    ControlArguments closed;
    closed.dword(77);
    EXPECT_EQ(control(*scanner_, 3, closed), E_FAIL);
    EXPECT_EQ(closed.out.ulVal, 0u);
    EXPECT_TRUE(logged(u"ZBRHAL_CC_STATUS: Scanner is not opened"));

    open();
    // The first status value 0x21 lands in ulVal; the second, refused, call answers
    // ZBRHAL_RC_LLD_FAILED.
    script_->answer(LLD_CC_STATUS, {FakeValueAnswer<DWORD>(0x21), {FALSE, {}, {}, {}}});
    ControlArguments status;
    status.outType(VT_UI4);
    EXPECT_EQ(control(*scanner_, 3, status), S_OK);
    EXPECT_EQ(status.out.ulVal, 0x21u);
    EXPECT_EQ(control(*scanner_, 3, status), ZBRHAL_RC_LLD_FAILED);
}

/* A 4-byte output goes into the data of pvBufOut without changing its type: one that holds a
 * string or an array is refused before the driver is asked, and keeps what it holds. */
TEST_F(ControlTest, AFourByteOutputIsRefusedOverAPointerTheOutputHolds)
{
    // Code 3 appears both closed and opened: the closed case answers E_INVALIDARG rather than the
    // "not opened" E_FAIL, so the pointer check comes before the open check.
    const struct {
        LONG cc;
        bool opened;
    } cases[] = {{3, false}, {3, true}, {24, true}, {26, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cc << (c.opened ? " opened" : " closed"));
        // A new scanner for each case keeps one case's opened state from carrying into the next.
        auto scanner = makeScanner();
        if (c.opened) {
            ASSERT_EQ(control(*scanner, 14), S_OK);
        }
        // Resetting here limits the final codes().empty() check to this case's own calls.
        script_->reset();
        ControlArguments text;
        text.dword(0);
        text.out.vt = VT_BSTR;
        text.out.bstrVal = SysAllocString(u"kept");
        EXPECT_EQ(control(*scanner, c.cc, text), E_INVALIDARG);
        ASSERT_EQ(text.out.vt, VT_BSTR);
        EXPECT_EQ(std::u16string(text.out.bstrVal), u"kept");
        ControlArguments array;
        array.dword(0);
        array.out.vt = VT_ARRAY | VT_UI1;
        array.out.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
        SAFEARRAY *const kept = array.out.parray;
        EXPECT_EQ(control(*scanner, c.cc, array), E_INVALIDARG);
        EXPECT_EQ(array.out.parray, kept);
        EXPECT_TRUE(script_->codes().empty());
    }
}

// The same "in use" refusal answers ZBRHAL_RC_BUSY for SET_CURRENT (8) but ZBRHAL_RC_LLD_FAILED
// for GET_CURRENT (7), so the busy mapping holds only for some codes.
TEST_F(ControlTest, RefusalsThatAnswerBusyOrTheDocument)
{
    open();
    script_->answer(LLD_CC_SET_CURRENT, {refusal(ZBRHAL_LLD_ERROR_IN_USE), refusal(0x800C)});
    EXPECT_EQ(control(*scanner_, 8, u"<Settings/>"), ZBRHAL_RC_BUSY);
    /* The client tells settings taken with an adjusted value from refused ones by the words. */
    ControlArguments settings;
    // A refused SET_CURRENT still copies the driver's result document into the client's strXMLOut.
    EXPECT_EQ(control(*scanner_, 8, settings, u"<Settings/>"), ZBRHAL_RC_LLD_FAILED);
    EXPECT_EQ(settings.xmlOutText(), FakeResultDocument(0x800C));
    script_->answer(LLD_CC_GET_CURRENT, {refusal(ZBRHAL_LLD_ERROR_IN_USE)});
    EXPECT_EQ(control(*scanner_, 7), ZBRHAL_RC_LLD_FAILED);

    // A refused POLL_SENSOR (code 5) with a VT_UI4 output gives back the result document as well
    // as LLD_FAILED.
    script_->answer(LLD_CC_POLL_SENSOR, {refusal(0x800B)});
    ControlArguments sensor;
    sensor.outType(VT_UI4);
    EXPECT_EQ(control(*scanner_, 5, sensor, u"<Sensor/>"), ZBRHAL_RC_LLD_FAILED);
    EXPECT_EQ(sensor.xmlOutText(), FakeResultDocument(0x800B));
}

// An eight-byte input reaches the driver as its bytes in memory order. For example,
// 0x0102030405060708 arrives as 8,7,6,5,4,3,2,1.
TEST_F(ControlTest, SetLcdColorsTakesEightBytes)
{
    open();
    ControlArguments colors;
    colors.in.vt = VT_I8;
    colors.in.llVal = 0x0102030405060708LL;
    EXPECT_EQ(control(*scanner_, 28, colors), S_OK);
    const auto calls = script_->callsOf(LLD_CC_SET_LCD_COLORS);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].in, (std::vector<BYTE> {8, 7, 6, 5, 4, 3, 2, 1}));
}

// Calibration status (24) answers both ways at once: the driver's DWORD 5 goes to out.ulVal and
// its document to strXMLOut. The input DWORD 1 reaches the driver unchanged.
TEST_F(ControlTest, CalibrationStatusGivesDocumentAndCode)
{
    open();
    FakeControlAnswer answer = FakeValueAnswer<DWORD>(5);
    answer.xmlOut = u"<ZBRMaintenanceStatus/>";
    script_->answer(LLD_CC_GET_CALIBRATION_STATUS, {answer});
    ControlArguments args;
    args.dword(1);
    EXPECT_EQ(control(*scanner_, 24, args), S_OK);
    EXPECT_EQ(args.out.ulVal, 5u);
    EXPECT_EQ(args.xmlOutText(), u"<ZBRMaintenanceStatus/>");
    EXPECT_EQ(DwordOf(script_->callsOf(LLD_CC_GET_CALIBRATION_STATUS).at(0).in), 1u);
}

// The low byte 0x0E is 14 (open); the flags 0x7E and the value 0x1234 change nothing. The open
// goes with no handle and with the symbolic name as XML in. A second open reuses the handle it
// holds and calls no driver.
TEST_F(ControlTest, OpenIgnoresValueAndFlagsAndKeepsItsHandle)
{
    EXPECT_EQ(control(*scanner_, 0x7E12340E), S_OK);
    const auto opens = script_->callsOf(LLD_CC_OPEN);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].handle, nullptr);
    EXPECT_EQ(opens[0].strIn, kSymbolicName);
    EXPECT_TRUE(logged(u"Attempting to connect to scanner: " + kSymbolicName));

    EXPECT_EQ(control(*scanner_, 14), S_OK);
    EXPECT_EQ(script_->callsOf(LLD_CC_OPEN).size(), 1u);
}

// Both cases share one scanner: a failed open leaves it closed, so the next case opens again. "In
// use" answers busy, any other refusal E_FAIL, and both log the connection failure.
TEST_F(ControlTest, OpenRefusals)
{
    const struct {
        const char *name;
        FakeControlAnswer answer;
        HRESULT expected;
    } cases[] = {
        {"in use", refusal(ZBRHAL_LLD_ERROR_IN_USE), ZBRHAL_RC_BUSY},
        {"other", refusal(0x8003), E_FAIL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        script_->answer(LLD_CC_OPEN, {c.answer});
        EXPECT_EQ(control(*scanner_, 14), c.expected);
        EXPECT_TRUE(logged(u"Failed connecting to scanner: " + kSymbolicName));
    }
}

// While another process's reading mark is set, open answers busy without asking the driver; once
// that process's mark is cleared, open succeeds.
TEST_F(ControlTest, OpenWaitsForAnotherClientsReadToEnd)
{
    HALReadingMark::Set(ownPid() + 1);
    EXPECT_EQ(control(*scanner_, 14), ZBRHAL_RC_BUSY);
    EXPECT_TRUE(script_->codes().empty());
    HALReadingMark::ClearFor(ownPid() + 1);
    EXPECT_EQ(control(*scanner_, 14), S_OK);
}

TEST_F(ControlTest, CloseUnlocksAndClosesAndClearsTheClientsMark)
{
    // This makes the active session equal to the 0xFFFFFFFF the scanner holds before code 35. The
    // session test below shows that a session change makes a lock answer busy.
    ASSERT_TRUE(platform::session::setActiveConsoleSession(0xFFFFFFFF));
    open();
    LONG status = 0;
    ASSERT_EQ(scanner_->raw_LockScanner(ownPid(), &status, 100), S_OK);
    HALReadingMark::Set(ownPid());
    script_->reset();
    // A refused unlock does not stop the close: the driver is asked to unlock and then close, the
    // result is S_OK, and the unlock failure is only logged.
    script_->answer(LLD_CC_UNLOCK_SCANNER, {{FALSE, {}, {}, {}}});
    EXPECT_EQ(control(*scanner_, 15), S_OK);
    EXPECT_EQ(script_->codes(), (std::vector<DWORD> {LLD_CC_UNLOCK_SCANNER, LLD_CC_CLOSE}));
    EXPECT_TRUE(logged(u"Failed to unlock scanner"));
    // Closing also clears the reading mark the client's own process had set.
    EXPECT_FALSE(HALReadingMark::IsSet());

    // A second close with nothing open answers S_OK and makes no new driver calls.
    EXPECT_EQ(control(*scanner_, 15), S_OK);
    EXPECT_EQ(script_->codes().size(), 2u);

    open();
    // A refused driver close is the one close failure the client sees, as E_FAIL.
    script_->answer(LLD_CC_CLOSE, {{FALSE, {}, {}, {}}});
    EXPECT_EQ(control(*scanner_, 15), E_FAIL);
    EXPECT_TRUE(logged(u"Failed to disconnect scanner"));
}

// The test makes the named mapping itself. Code 20 takes it once; asking again answers
// ERROR_FILE_EXISTS. An unknown name answers ERROR_FILE_NOT_FOUND, and a missing ReqSize or null
// XML answers E_INVALIDARG.
TEST_F(ControlTest, ClientBuffersByName)
{
    platform::UniqueKernelHandle mapping(
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"ClientMeta"));
    ASSERT_TRUE(mapping);
    const char16_t *params = u"<Parameters><MMFName>ClientMeta</MMFName><ReqSize>4096</ReqSize>"
                             u"</Parameters>";
    EXPECT_EQ(control(*scanner_, 20, params), S_OK);
    EXPECT_EQ(control(*scanner_, 20, params), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    EXPECT_TRUE(logged(u"ZBRHAL_CC_ALLOCATEVBUFF VBuffer already exists: \"ClientMeta\""));

    EXPECT_EQ(control(*scanner_, 20,
                      u"<Parameters><MMFName>NoSuch</MMFName><ReqSize>1</ReqSize></Parameters>"),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(logged(u"ZBRHAL_CC_ALLOCATEVBUFF Failed to create VBuffer: \"NoSuch\", "
                       u"Result=0x80070002"));
    const char16_t *noSize = u"<Parameters><MMFName>ClientMeta</MMFName></Parameters>";
    EXPECT_EQ(control(*scanner_, 20, noSize), E_INVALIDARG);
    EXPECT_TRUE(logged(u"ZBRHAL_CC_ALLOCATEVBUFF Unable to parse XMLIn: \"" + std::u16string(noSize)
                       + u"\""));
    EXPECT_EQ(control(*scanner_, 20), E_INVALIDARG);
    EXPECT_TRUE(logged(u"ZBRHAL_CC_ALLOCATEVBUFF Unable to parse XMLIn: \"NULL\""));

    // The release name is compared case-sensitively, so "clientmeta" is not found. A release needs
    // only MMFName, so noSize is enough, and the buffer can then be taken again.
    EXPECT_EQ(control(*scanner_, 21, u"<Parameters><MMFName>clientmeta</MMFName></Parameters>"),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(logged(u"ZBRHAL_CC_RELEASEVBUFF VBuffer not found: \"clientmeta\""));
    EXPECT_EQ(control(*scanner_, 21, u"<Other/>"), E_INVALIDARG);
    EXPECT_TRUE(logged(u"ZBRHAL_CC_RELEASEVBUFF Unable to parse XMLIn: \"<Other/>\""));
    EXPECT_EQ(control(*scanner_, 21, noSize), S_OK);
    EXPECT_EQ(control(*scanner_, 20, params), S_OK);

    // Destroying the scanner closes a buffer that was never released and logs it as orphaned.
    scanner_.reset();
    EXPECT_TRUE(logged(u"Closing orphaned MMFile: ClientMeta"));
}

// In pass-through the field string goes to the driver verbatim, and its third field 0x100 becomes
// a capacity of 256. Unlike a four-byte output, a held BSTR is replaced here by a byte array of
// the three bytes returned.
TEST_F(ControlTest, PassThroughOutputArray)
{
    open();
    FakeControlAnswer answer;
    answer.bytesOut = {0xA1, 0xA2, 0xA3};
    answer.xmlOut = u"<Out/>";
    script_->answer(LLD_CC_PASS_THROUGH, {answer});
    ControlArguments args;
    args.bytes({0x12, 0x34});
    args.out.vt = VT_BSTR;
    args.out.bstrVal = SysAllocString(u"replaced");
    EXPECT_EQ(control(*scanner_, 30, args, u"0x00000001 0x000000FF 0x00000100 "), S_OK);
    const auto calls = script_->callsOf(LLD_CC_PASS_THROUGH);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].in, (std::vector<BYTE> {0x12, 0x34}));
    EXPECT_EQ(calls[0].strIn, u"0x00000001 0x000000FF 0x00000100 ");
    EXPECT_EQ(calls[0].capacity, 256u);
    ASSERT_EQ(args.out.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(args.out.parray->rgsabound[0].cElements, 3u);
    EXPECT_EQ(static_cast<BYTE *>(args.out.parray->pvData)[2], 0xA3);
    EXPECT_EQ(args.xmlOutText(), u"<Out/>");
}

// The table shows a first field of 2 giving no output and capacity 0. Short hex such as 0xff is
// read as 255, and 0xFFFFFFFF is cut down to ZBRHAL_MAX_PASS_THROUGH. Two fields, decimal fields
// or null XML answer LLD_FAILED without a driver call.
TEST_F(ControlTest, PassThroughFieldsAndLimits)
{
    open();
    const struct {
        const char16_t *fields;
        HRESULT expected;
        bool hasOut;
        SIZE_T capacity;
    } cases[] = {
        {u"0x00000002 0x00000000 0x00000100 ", S_OK, false, 0},
        {u"0x1 0x0 0xff", S_OK, true, 255},
        {u"0x00000001 0x00000000 0xFFFFFFFF ", S_OK, true, ZBRHAL_MAX_PASS_THROUGH},
        {u"0x00000001 0x00000000", ZBRHAL_RC_LLD_FAILED, false, 0},
        {u"1 2 3", ZBRHAL_RC_LLD_FAILED, false, 0},
        {nullptr, ZBRHAL_RC_LLD_FAILED, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fields ? platform::toUtf8(c.fields) : "null");
        script_->reset();
        ControlArguments args;
        args.bytes({});
        EXPECT_EQ(control(*scanner_, 30, args, c.fields), c.expected);
        const auto calls = script_->callsOf(LLD_CC_PASS_THROUGH);
        ASSERT_EQ(calls.size(), c.expected == S_OK ? 1u : 0u);
        if (!calls.empty()) {
            EXPECT_EQ(calls[0].hasOut, c.hasOut);
            EXPECT_EQ(calls[0].capacity, c.capacity);
        }
    }
}

// A process id other than the caller's is refused and records nothing. The caller's own id records
// both the id and active session 3. After the session becomes 4, the unlock still works but a new
// lock answers busy, and the driver sees only one lock.
TEST_F(ControlTest, ProcessIdAndSessionOfTheClient)
{
    ASSERT_TRUE(platform::session::setActiveConsoleSession(3));
    ControlArguments other;
    other.dword(static_cast<ULONG>(ownPid() + 1));
    EXPECT_EQ(control(*scanner_, 35, other), E_ACCESSDENIED);
    EXPECT_EQ(scanner_->GetPID(), 0);
    EXPECT_EQ(scanner_->GetConsoleSession(), 0xFFFFFFFFu);

    ControlArguments own;
    own.dword(static_cast<ULONG>(ownPid()));
    EXPECT_EQ(control(*scanner_, 35, own), S_OK);
    EXPECT_EQ(scanner_->GetPID(), ownPid());
    EXPECT_EQ(scanner_->GetConsoleSession(), 3u);

    LONG status = 7;
    EXPECT_EQ(scanner_->raw_LockScanner(ownPid(), &status, 100), S_OK);
    ASSERT_TRUE(platform::session::setActiveConsoleSession(4));
    EXPECT_EQ(scanner_->raw_UnlockScanner(&status), S_OK);
    EXPECT_EQ(scanner_->raw_LockScanner(ownPid(), &status, 100), ZBRHAL_RC_BUSY);
    EXPECT_EQ(script_->callsOf(LLD_CC_LOCK_SCANNER).size(), 1u);
}

// Codes 33 and 34 reach no driver: they go to the parent as DisableButtonPolling with this scanner
// and the process id, and EnableButtonPolling with this scanner. Another process's id is refused.
TEST_F(ControlTest, ButtonTakeOverGoesToTheParent)
{
    ControlArguments other;
    other.dword(static_cast<ULONG>(ownPid() + 1));
    EXPECT_EQ(control(*scanner_, 33, other), E_ACCESSDENIED);
    ControlArguments own;
    own.dword(static_cast<ULONG>(ownPid()));
    EXPECT_EQ(control(*scanner_, 33, own), S_OK);
    EXPECT_EQ(control(*scanner_, 34), S_OK);
    ASSERT_EQ(parent_.disabled.size(), 1u);
    EXPECT_EQ(parent_.disabled[0].first, scanner_.get());
    EXPECT_EQ(parent_.disabled[0].second, ownPid());
    EXPECT_EQ(parent_.enabled, (std::vector<CZBRHALScanner *> {scanner_.get()}));
    EXPECT_TRUE(script_->codes().empty());
}

// ZBRUtils.dll is copied into the common files folder and the model's Help folder is created. The
// log file appears only when the helper ran. The helper runs only for a source inside the model's
// folders and a destination within the model folder. Absolute paths elsewhere, ".." escapes and
// relative sources never reach it, yet every case answers S_OK.
TEST_F(ControlTest, ExtractHelpStaysInTheModelsFolders)
{
    std::u16string common;
    std::u16string model;
    ASSERT_TRUE(GetCommonFilesFolder(common));
    ASSERT_TRUE(GetProgramFilesX86Folder(u"PQMT", model));
    const std::filesystem::path utils = platform::toUtf8(common) + "ZBRUtils.dll";
    std::filesystem::create_directories(utils.parent_path());
    std::filesystem::copy_file(scanstack::test::binDir() / "ZBRUtils.dll", utils);
    std::filesystem::create_directories(platform::toUtf8(model) + "Help");

    const std::u16string inside = model + u"Help/Manual.chm";
    const struct {
        std::u16string src;
        std::u16string dst;
        bool called;
    } cases[] = {
        {inside, model + u"Help", true},
        {u"/etc/passwd", model + u"Help", false},
        {inside, u"/tmp", false},
        {model + u"Help/../../../../etc/passwd", model + u"Help", false},
        {u"Help/Manual.chm", model + u"Help", false},
        {inside, model, true},
    };
    const std::filesystem::path log = platform::world::root() / "extract_help.log";
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.src) + " -> " + platform::toUtf8(c.dst));
        std::filesystem::remove(log);
        const std::u16string params
            = u"<Parameters><Src>" + c.src + u"</Src><Dst>" + c.dst + u"</Dst></Parameters>";
        EXPECT_EQ(control(*scanner_, 36, params.c_str()), S_OK);
        EXPECT_EQ(std::filesystem::exists(log), c.called);
    }
    // A missing Dst or null XML also answers S_OK.
    EXPECT_EQ(control(*scanner_, 36, u"<Parameters><Src>x</Src></Parameters>"), S_OK);
    EXPECT_EQ(control(*scanner_, 36), S_OK);
}
