/*
 * CHALWrapper over the scripted HAL: the way to an open and locked scanner and every failure
 * on it, the start of the operation, the status polls and the end.
 */
#include <QFile>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/world/world.h"

#include "foundation/util/MakerFolders.h"

#include "scancal/hal/CHALWrapper.h"
#include "scancal/tests/support/DeviceKeyFixture.h"
#include "scancal/tests/support/QStringPrinter.h"
#include "scancal/tests/support/WrapperFixture.h"

namespace {

using scancal_test::kSymbolicName;
using scancal_test::StatusReply;
using Trace = std::vector<std::string>;

// Names each instantiated case after its name field, so a failing case is reported by that name;
// gtest requires these names to be unique and made only of letters, digits and underscores.
template<typename Case> std::string caseName(const testing::TestParamInfo<Case> &param)
{
    return param.param.name;
}

// The exact text expected after a failed status poll: three lines joined by newlines, compared
// character by character, so the wrapper's wording and this constant must change together.
const QString kLostConnectionText = QStringLiteral(
    "An error occurred during the calibration.\nPlease run the calibration again.\nCannot "
    "connect to the scanner.");

class CHALWrapperTest : public scancal_test::WrapperFixture
{
};

// With the fixture's default script every step succeeds, so this is the reference sequence that
// the failure cases below cut short.
TEST_F(CHALWrapperTest, InitializeOpensByTheHALClassLocksAndLoadsThePlugin)
{
    CHALWrapper wrapper(false);
    ASSERT_EQ(wrapper.Initialize(kSymbolicName), S_OK);

    // A successful Initialize makes exactly three HAL calls in this order: the open (control 14),
    // the lock, then control 6, whose reply supplies the supported languages (see the
    // SupportedLanguages test).
    EXPECT_EQ(hal().trace(), (Trace {"Control 14", "Lock", "Control 6"}));
    const scanstack::test::HALCallRecord open = hal().calls()[0];
    // The open request carries the device key's HAL class id wrapped in a HAL_CLSID element, with
    // a CRLF and a tab before it and a CRLF after it, and no variant input.
    EXPECT_EQ(open.xmlIn, u"<HAL_CLSID>\r\n\t" + scancal_test::kHalClsid + u"\r\n</HAL_CLSID>");
    EXPECT_EQ(open.vtIn, VT_EMPTY);
    const scanstack::test::HALCallRecord lock = hal().calls()[1];
    // The lock is requested with this process's id as its code and a timeout of 5000.
    EXPECT_EQ(lock.code, getpid());
    EXPECT_EQ(lock.timeout, 5000u);

    // Orbit is the short form of the standard key's friendly name, and the [panel] prefix shows
    // that Translate went through the loaded test plug-in.
    EXPECT_EQ(wrapper.ShortName(), u"Orbit");
    EXPECT_EQ(wrapper.SupportedLanguages(), u"EG");
    EXPECT_NE(wrapper.Module(), nullptr);
    EXPECT_EQ(wrapper.Translate(QStringLiteral("Close")), QStringLiteral("[panel] Close"));
}

// One way for Initialize to fail: arrange changes the scripted HAL or the registry before the
// wrapper is built, and expected and text are what Initialize returns and what Text shows
// afterwards.
struct InitFailure {
    const char *name;
    std::function<void(scanstack::test::ScriptedHAL &)> arrange;
    HRESULT expected;
    QString text;
    Trace trace; /* the calls of Initialize and of the wrapper's end */
};

void PrintTo(const InitFailure &failure, std::ostream *os)
{
    *os << failure.name;
}

class CHALWrapperInitFailureTest : public CHALWrapperTest,
                                   public testing::WithParamInterface<InitFailure>
{
};

// The wrapper lives in an inner block so that its destructor has run before the trace is checked;
// the trace therefore also shows which cleanup calls the failure led to.
TEST_P(CHALWrapperInitFailureTest, AnswersTheFailureAndLeavesTheScannerAsItFoundIt)
{
    const InitFailure &failure = GetParam();
    failure.arrange(hal());
    {
        CHALWrapper wrapper(false);
        EXPECT_EQ(wrapper.Initialize(kSymbolicName), failure.expected);
        EXPECT_EQ(wrapper.Text(), failure.text);
    }
    EXPECT_EQ(hal().trace(), failure.trace);
}

// Rewrites device key 0000 with the standard values but one, so each case differs from the working
// setup in that value alone.
void rewriteKey(const std::u16string &name, const std::u16string &value)
{
    auto values = scancal_test::StandardDeviceValues();
    values[name] = value;
    scancal_test::WriteDeviceKey(u"0000", values);
}

// The traces show the cleanup for each case. Failures before the lock make at most the open call.
// Lock failures stop after Lock, with no Unlock or close. The two plug-in failures come after
// control 6 and end with Unlock and close (15). A busy lock (170) leaves Text empty, while a
// failed one sets it.
INSTANTIATE_TEST_SUITE_P(
    Failures, CHALWrapperInitFailureTest,
    testing::Values(
        InitFailure {
            "NameInOtherCase",
            [](auto &) {
                // Once the key's SymbolicName no longer equals kSymbolicName exactly, no key
                // matches, and Initialize returns E_FAIL before any HAL call is made (empty
                // trace).
                rewriteKey(
                    u"SymbolicName",
                    u"\\\\?\\USB#VID_F1A5&PID_0D5E#SIM&CAL#{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}");
            },
            E_FAIL,
            QStringLiteral("Scanner could not be found in the registry"),
            {}},
        InitFailure {"EmptyInprocClass",
                     [](auto &) { rewriteKey(u"INPROC_CLSID", u""); },
                     E_FAIL,
                     QStringLiteral("Scanner could not be found in the registry"),
                     {}},
        InitFailure {
            "UnregisteredClass",
            [](auto &) { rewriteKey(u"INPROC_CLSID", u"{00000000-1111-2222-3333-444444444444}"); },
            REGDB_E_CLASSNOTREG,
            QStringLiteral("CoCreateInstance failed"),
            {}},
        InitFailure {"OpenRefusedByTheDriver",
                     [](auto &hal) {
                         // The driver's code 12 is returned as it stands, even with an error
                         // document attached, and nothing after the open is called.
                         hal.answer(14, {12, u"<Error/>", {}});
                     },
                     12,
                     QStringLiteral("SendHALControl failed"),
                     {"Control 14"}},
        InitFailure {"OpenFailed",
                     [](auto &hal) {
                         // A failed open with no reply document ends the same way as a refused
                         // one: only the open appears in the trace.
                         hal.answer(14, {E_FAIL, {}, {}});
                     },
                     E_FAIL,
                     QStringLiteral("SendHALControl failed"),
                     {"Control 14"}},
        InitFailure {"LockBusy",
                     [](auto &hal) { hal.lockResult = 170; },
                     170,
                     QString(),
                     {"Control 14", "Lock"}},
        InitFailure {"LockFailed",
                     [](auto &hal) { hal.lockResult = E_FAIL; },
                     E_FAIL,
                     QStringLiteral("LockScanner failed"),
                     {"Control 14", "Lock"}},
        InitFailure {"NoPluginFile",
                     [](auto &) { rewriteKey(u"CONFIG_UI", u"/nowhere/panel.dll"); },
                     E_FAIL,
                     QStringLiteral("ScannerModule does not exist"),
                     {"Control 14", "Lock", "Control 6", "Unlock", "Control 15"}},
        InitFailure {"PluginNotLoadable",
                     [](auto &) {
                         // A file that exists but holds text, so the path check passes and only
                         // the library load fails; this is what separates the message from
                         // NoPluginFile's.
                         const std::filesystem::path text = platform::world::root() / "panel.dll";
                         std::ofstream(text) << "not a library";
                         rewriteKey(u"CONFIG_UI", text.u16string());
                     },
                     E_FAIL,
                     QStringLiteral("ScannerModule could not be loaded"),
                     {"Control 14", "Lock", "Control 6", "Unlock", "Control 15"}}),
    caseName<InitFailure>);

// A second key, 0001, carries the same symbolic name but a friendly name that would shorten to
// Second. ShortName still gives Orbit, so the key enumerated first, 0000, is the one used.
TEST_F(CHALWrapperTest, TheFirstEnumeratedKeyOfTheNameWins)
{
    auto second = scancal_test::StandardDeviceValues();
    second[u"FriendlyName"] = u"Second #1";
    scancal_test::WriteDeviceKey(u"0001", second);
    CHALWrapper wrapper(false);
    ASSERT_EQ(wrapper.Initialize(kSymbolicName), S_OK);
    EXPECT_EQ(wrapper.ShortName(), u"Orbit");
}

// A CONFIG_UI with no slash or backslash is looked for in the PQMT folder, so the test plug-in is
// copied there first. PQMT must therefore be the standard key's model for Initialize to succeed.
TEST_F(CHALWrapperTest, APlainPluginNameIsLookedUpInTheModelsFolder)
{
    std::u16string folder;
    // create_directories is needed because the folder may not exist in the test world yet; when it
    // already exists the call does nothing.
    ASSERT_TRUE(GetProgramFilesX86Folder(u"PQMT", folder));
    std::filesystem::create_directories(std::filesystem::path(folder));
    std::filesystem::copy_file(std::filesystem::path(scancal_test::TestPanelPath()),
                               std::filesystem::path(folder) / "panel.dll");
    rewriteKey(u"CONFIG_UI", u"panel.dll");
    CHALWrapper wrapper(false);
    ASSERT_EQ(wrapper.Initialize(kSymbolicName), S_OK);
    EXPECT_NE(wrapper.Module(), nullptr);
}

// Only a successful control 6 whose reply has a SupportedLanguages element replaces the English
// default E. A missing element, a failed control (12) even when the element is present, or no
// reply all keep E. An empty element gives empty letters, which puts no condition on the locale's
// language.
TEST_F(CHALWrapperTest, SupportedLanguagesStayEnglishUnlessTheDocumentNamesThem)
{
    const struct {
        scanstack::test::ScriptedAnswer answer;
        std::u16string letters;
    } cases[] = {
        {{S_OK, u"<Scanner><Other/></Scanner>", {}}, u"E"},
        {{12, u"<Scanner><SupportedLanguages>G</SupportedLanguages></Scanner>", {}}, u"E"},
        {{S_OK, {}, {}}, u"E"},
        {{S_OK, u"<Scanner><SupportedLanguages/></Scanner>", {}}, u""},
    };
    for (const auto &c : cases) {
        // Each pass scripts control 6 anew before its own Initialize, so each wrapper reads its
        // own case.
        hal().answerOnce(6, c.answer);
        CHALWrapper wrapper(false);
        ASSERT_EQ(wrapper.Initialize(kSymbolicName), S_OK);
        EXPECT_EQ(wrapper.SupportedLanguages(), c.letters);
    }
}

// Calibration starts with control 23 and cleaning with 25. Cancel is allowed only for calibration,
// and both texts come translated through the plug-in.
TEST_F(CHALWrapperTest, StartOperationSendsTheCodeOfTheOperationAndTakesTheReply)
{
    for (const bool bCleaning : {false, true}) {
        hal().answer(25, {S_OK, scancal_test::StartReply(false), {}});
        CHALWrapper wrapper(bCleaning);
        ASSERT_EQ(wrapper.Initialize(kSymbolicName), S_OK);
        // Clearing the calls here means that only the calls StartOperation makes are counted
        // below.
        hal().clearCalls();
        ASSERT_EQ(wrapper.StartOperation(), S_OK);
        EXPECT_EQ(hal().controlCodes(), std::vector<LONG> {bCleaning ? 25 : 23});
        EXPECT_TRUE(wrapper.IsRunning());
        EXPECT_EQ(wrapper.CancelAllowed(), !bCleaning);
        EXPECT_EQ(wrapper.MaintenanceText(),
                  QStringLiteral("[panel] Please insert the calibration page."));
        EXPECT_EQ(wrapper.StatusText(),
                  QStringLiteral("[panel] Waiting for scanner initialization to complete ..."));
    }
}

// A start that the HAL accepts without a reply still returns S_OK, but IsRunning stays false, so
// there is no operation to poll.
TEST_F(CHALWrapperTest, StartOperationWithoutAReplyStartsNothingToWatch)
{
    hal().answer(23, {S_OK, {}, {}});
    CHALWrapper wrapper(false);
    ASSERT_EQ(wrapper.Initialize(kSymbolicName), S_OK);
    EXPECT_EQ(wrapper.StartOperation(), S_OK);
    EXPECT_FALSE(wrapper.IsRunning());
}

// Every refusal is returned unchanged and sets the HAL-call failure text, including 170, which
// leaves Text empty when the lock returns it during Initialize.
TEST_F(CHALWrapperTest, StartOperationAnswersEveryRefusal)
{
    for (const HRESULT refusal : {HRESULT(12), HRESULT(170), E_FAIL}) {
        hal().answerOnce(23, {refusal, u"<Error/>", {}});
        CHALWrapper wrapper(false);
        ASSERT_EQ(wrapper.Initialize(kSymbolicName), S_OK);
        EXPECT_EQ(wrapper.StartOperation(), refusal);
        EXPECT_FALSE(wrapper.IsRunning());
        EXPECT_EQ(wrapper.Text(), QStringLiteral("SendHALControl failed"));
    }
}

// The values expected after the second of two status polls; reply holds, in order, the status,
// status text, progress, error description and error message.
struct PollCase {
    const char *name;
    StatusReply reply;
    QString text;
    QString statusText;
    int progress;
    QString errorMessage;
};

void PrintTo(const PollCase &c, std::ostream *os)
{
    *os << c.name;
}

class CHALWrapperPollTest : public CHALWrapperTest, public testing::WithParamInterface<PollCase>
{
};

// The first poll (status 4, Waiting, progress 30) sets a baseline, so the second reply shows which
// values it replaces and which it leaves as they were.
TEST_P(CHALWrapperPollTest, TheStatusReplyBecomesTextsAndProgress)
{
    const PollCase &c = GetParam();
    CHALWrapper wrapper(false);
    ASSERT_EQ(wrapper.Initialize(kSymbolicName), S_OK);
    ASSERT_EQ(wrapper.StartOperation(), S_OK);
    answerPoll({4, u"Waiting", 30, {}, {}});
    answerPoll(c.reply);
    ULONG ulStatus = 0;
    ASSERT_EQ(wrapper.GetOperationStatus(false, ulStatus), S_OK);
    ASSERT_EQ(wrapper.GetOperationStatus(false, ulStatus), S_OK);
    // ulStatus reports the status of the last reply read.
    EXPECT_EQ(ulStatus, c.reply.status);
    EXPECT_EQ(wrapper.Text(), c.text);
    EXPECT_EQ(wrapper.StatusText(), c.statusText);
    EXPECT_EQ(wrapper.Progress(), c.progress);
    EXPECT_EQ(wrapper.ErrorMessage(), c.errorMessage);
}

// Status 6 is the error case. Text becomes the status text, a newline and the description ("An
// error occurred." + "\n" + "Paper jam"), except that "Operation canceled by the user" replaces
// the text outright. The message field goes only to ErrorMessage. A reply without progress keeps
// 30, and a reply without status text keeps Waiting as StatusText.
INSTANTIATE_TEST_SUITE_P(
    Replies, CHALWrapperPollTest,
    testing::Values(PollCase {"Waiting",
                              {3, u"Waiting for target", {}, {}, {}},
                              "Waiting for target",
                              "Waiting for target",
                              30,
                              ""},
                    PollCase {
                        "Progress", {4, u"Working", 75, {}, {}}, "Working", "Working", 75, ""},
                    PollCase {"ProgressMissingKeepsTheLast",
                              {4, u"Working", {}, {}, {}},
                              "Working",
                              "Working",
                              30,
                              ""},
                    PollCase {"Complete", {5, u"Done", {}, {}, {}}, "Done", "Done", 30, ""},
                    PollCase {"ErrorAppendsTheDescription",
                              {6, u"An error occurred.", {}, u"Paper jam", u"Remove the page."},
                              "An error occurred.\nPaper jam",
                              "An error occurred.",
                              30,
                              "Remove the page."},
                    PollCase {"CanceledDescriptionReplacesTheText",
                              {6, u"An error occurred.", {}, u"Operation canceled by the user", {}},
                              "Operation canceled by the user",
                              "An error occurred.",
                              30,
                              ""},
                    PollCase {"ErrorWithoutStatusText",
                              {6, {}, {}, u"Paper jam", {}},
                              "\nPaper jam",
                              "Waiting",
                              30,
                              ""},
                    PollCase {"Canceled",
                              {7, u"Calibration Canceled", {}, {}, {}},
                              "Calibration Canceled",
                              "Calibration Canceled",
                              30,
                              ""}),
    caseName<PollCase>);

// A poll sends 24 for calibration or 26 for cleaning, with a VT_UI4 input of 0 for a plain poll
// and 1 when a cancel is asked. No operation has to be started for these calls to go out.
TEST_F(CHALWrapperTest, APollSendsTheCancelRequestAsVT_UI4WithTheOperationsCode)
{
    for (const bool bCleaning : {false, true}) {
        CHALWrapper wrapper(bCleaning);
        ASSERT_EQ(wrapper.Initialize(kSymbolicName), S_OK);
        hal().clearCalls();
        ULONG ulStatus = 0;
        wrapper.GetOperationStatus(false, ulStatus);
        wrapper.GetOperationStatus(true, ulStatus);
        ASSERT_EQ(hal().calls().size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(hal().calls()[i].code, bCleaning ? 26 : 24);
            EXPECT_EQ(hal().calls()[i].vtIn, VT_UI4);
            EXPECT_EQ(hal().calls()[i].ulIn, i);
        }
    }
}

// A failed poll still returns S_OK but reports status 6, the lost-connection text and an error
// message that says to disconnect the USB cable. The 5 in the scripted answer does not become the
// status.
TEST_F(CHALWrapperTest, AFailedPollReportsALostConnection)
{
    for (const HRESULT failure : {HRESULT(12), HRESULT(170), E_FAIL}) {
        CHALWrapper wrapper(false);
        ASSERT_EQ(wrapper.Initialize(kSymbolicName), S_OK);
        hal().answerOnce(24, {failure, u"<Error/>", 5});
        ULONG ulStatus = 0;
        EXPECT_EQ(wrapper.GetOperationStatus(false, ulStatus), S_OK);
        EXPECT_EQ(ulStatus, 6u);
        EXPECT_EQ(wrapper.Text(), kLostConnectionText);
        EXPECT_TRUE(wrapper.ErrorMessage().contains(QStringLiteral("Disconnect the USB cable")));
    }
}

// Unlock and close (15) are each sent once, although both fail here; the second UnInitialize sends
// nothing, and the plug-in is released.
TEST_F(CHALWrapperTest, UnInitializeUnlocksAndClosesOnceWhateverTheyAnswer)
{
    hal().unlockResult = E_FAIL;
    hal().answer(15, {12, {}, {}});
    CHALWrapper wrapper(false);
    ASSERT_EQ(wrapper.Initialize(kSymbolicName), S_OK);
    hal().clearCalls();
    wrapper.UnInitialize();
    wrapper.UnInitialize();
    EXPECT_EQ(hal().trace(), (Trace {"Unlock", "Control 15"}));
    EXPECT_EQ(wrapper.Module(), nullptr);
}

} // namespace
