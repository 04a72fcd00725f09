/*
 * Services run by the test service program, driven through scmctl as a person would: every
 * control, a killed service, a deletion while running, a world deeper than a socket address.
 * The services are stopped by their process ids when a test ends.
 */
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <sys/socket.h>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/base/unix_socket.h"
#include "platform/oleaut/guid.h"
#include "platform/service/service_events.h"
#include "platform/service/winsvc.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "tests/support/child_process.h"
#include "tests/support/deep_world.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/test_service.h"

namespace {

using scanstack::test::ProgramRun;
using scanstack::test::runProgram;
using scanstack::test::serviceLog;
using scanstack::test::testServiceCommand;

// The interface class that the Watcher and Strict services register for with --notify: device
// events for it reach them, and events for other classes are refused.
constexpr const char *kClass = "{0b5ea1ad-1a2b-4c3d-8e9f-001122334455}";

/* The key=value lines scmctl printed. */
std::map<std::string, std::string> fields(const std::string &out)
{
    // Lines without '=' are skipped and a repeated key keeps its last value; a last line without a
    // newline is still read, because end falls back to the text's size.
    std::map<std::string, std::string> values;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        const std::string line = out.substr(start, end - start);
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
        start = end + 1;
    }
    return values;
}

class ScmctlTest : public testing::Test
{
protected:
    void TearDown() override
    {
        // Each name given to a start, whether or not the start succeeded, is killed by process id,
        // so a failed test leaves no service running into the next one.
        for (const std::string &name : started_)
            scanstack::test::killService(name);
    }

    ProgramRun scmctl(const std::vector<std::string> &args)
    {
        ProgramRun run = runProgram("scmctl", args);
        // Every call goes through here, and only start commands record a name: the argument after
        // "start".
        if (args.size() >= 2 && args[0] == "start")
            started_.push_back(args[1]);
        return run;
    }

    /* Runs scmctl and expects it to succeed; answers its fields. */
    std::map<std::string, std::string> ok(const std::vector<std::string> &args)
    {
        const ProgramRun run = scmctl(args);
        // EXPECT rather than ASSERT, so the test goes on and its later checks show what else went
        // wrong.
        EXPECT_EQ(run.exitCode, 0) << args[0] << ": " << run.err;
        return fields(run.out);
    }

    /* Starts the service and, since the start returns while the service may still report
     * start pending, waits until it runs; answers its status then. */
    std::map<std::string, std::string> started(const std::vector<std::string> &args)
    {
        std::vector<std::string> command = {"start"};
        command.insert(command.end(), args.begin(), args.end());
        const auto status = ok(command);
        // The start answers with state 2 (SERVICE_START_PENDING) or 4 (SERVICE_RUNNING); the
        // status is stable only after waiting for the running state, so it is queried again.
        EXPECT_TRUE(status.at("state") == "2" || status.at("state") == "4") << status.at("state");
        EXPECT_TRUE(scanstack::test::waitForServiceState(args[0], SERVICE_RUNNING));
        return ok({"query", args[0]});
    }

    /* Runs scmctl and expects the call to fail with the error. */
    void refused(const std::vector<std::string> &args, unsigned error)
    {
        const ProgramRun run = scmctl(args);
        // Exit code 2 is how scmctl reports a refused call, unlike the exit code 1 of a missing
        // argument in SessionsOfTheWorld.
        EXPECT_EQ(run.exitCode, 2) << args[0] << ' ' << args.back();
        // The newline right after the number makes the match whole: an expected error 105 is not
        // found in "error 1053\n", and a message that adds text after the number, as the
        // time-out's does, never matches.
        EXPECT_NE(run.err.find("failed with error " + std::to_string(error) + "\n"),
                  std::string::npos)
            << run.err;
    }

    std::vector<std::string> started_;
};

/* The world outlives TearDown, which stops what the test started there. */
class ScmctlDeepWorldTest : public ScmctlTest
{
    // As a member it is built after the base and destroyed only after TearDown has run, so the
    // services are stopped while their deep world still exists.
    scanstack::test::DeepWorld world_;
};

// The world's path is deeper than a socket address can hold, yet the start, the interrogate and
// the stop all reach the service.
TEST_F(ScmctlDeepWorldTest, ControlSocketsWorkWhateverTheWorldsDepth)
{
    ok({"create", "Deep", testServiceCommand("")});
    ASSERT_EQ(started({"Deep"}).at("state"), "4");
    EXPECT_EQ(ok({"control", "Deep", "interrogate"}).at("state"), "4");
    ok({"control", "Deep", "stop"});
    ASSERT_TRUE(scanstack::test::waitForServiceState("Deep", SERVICE_STOPPED));
    // The service logs its main with the argument count (the name included) and the arguments,
    // then each control with its number, its event type and its record in hex: here interrogate
    // (4) and stop (1).
    EXPECT_EQ(
        serviceLog("Deep"),
        (std::vector<std::string> {"main 1 Deep", "control 4 0 ", "control 1 0 ", "stopped"}));
}

TEST_F(ScmctlTest, ServiceStartedSentEveryControlStoppedAndDeleted)
{
    ok({"create", "Watcher", testServiceCommand(std::string("--notify ") + kClass), "--display",
        "Event watcher", "--depend", "RPCSS"});
    const auto config = ok({"config", "Watcher"});
    // 16 is SERVICE_WIN32_OWN_PROCESS and 3 is SERVICE_DEMAND_START, given without being asked
    // for; the account shows CreateServiceW's LocalSystem default.
    EXPECT_EQ(config.at("type"), "16");
    EXPECT_EQ(config.at("start"), "3");
    EXPECT_EQ(config.at("depend"), "RPCSS");
    EXPECT_EQ(config.at("display"), "Event watcher");
    EXPECT_EQ(config.at("account"), "LocalSystem");

    auto status = started({"Watcher", "alpha"});
    ASSERT_EQ(status.at("state"), "4");
    // The accepted controls the test service reports when no --accept is given; StopOnly below
    // narrows them to 0x1.
    EXPECT_EQ(status.at("accepted"), "0x000000e7");
    const std::string pid = status.at("pid");
    EXPECT_NE(pid, "0");
    // A service runs in session 0, which AServiceStartsInSessionZero checks from the service's
    // environment.
    EXPECT_EQ(ok({"session", "get", "--pid", pid}).at("session"), "0");
    // A second start is refused while the first one still runs.
    refused({"start", "Watcher"}, ERROR_SERVICE_ALREADY_RUNNING);

    // 7 is SERVICE_PAUSED and 4 is SERVICE_RUNNING, each answered once the handler has handled its
    // control.
    EXPECT_EQ(ok({"control", "Watcher", "pause"}).at("state"), "7");
    EXPECT_EQ(ok({"control", "Watcher", "continue"}).at("state"), "4");
    EXPECT_EQ(ok({"control", "Watcher", "interrogate"}).at("state"), "4");
    // A power event with event type 4, then a session change with event type 5 for session 3; the
    // log shows each with its record.
    ok({"control", "Watcher", "power", "4"});
    ok({"control", "Watcher", "session", "5", "3"});
    ok({"control", "Watcher", "device", "arrival", kClass, "\\\\?\\test#one"});
    ok({"control", "Watcher", "device", "removal", kClass, "\\\\?\\test#one"});
    // A device event for a class the service did not register for is refused before it reaches the
    // handler: the log has no line for test#two.
    refused({"control", "Watcher", "device", "arrival", "{6bdd1fc6-810f-11d0-bec7-08002be2092f}",
             "\\\\?\\test#two"},
            ERROR_INVALID_SERVICE_CONTROL);
    // User control 200 does reach the handler, as "control 200 0" in the log shows;
    // ERROR_CALL_NOT_IMPLEMENTED is the handler's own answer, passed back.
    refused({"control", "Watcher", "200"}, ERROR_CALL_NOT_IMPLEMENTED);

    status = ok({"control", "Watcher", "stop"});
    // The stop may be answered while the service still reports SERVICE_STOP_PENDING (3) or after
    // it reports SERVICE_STOPPED (1).
    EXPECT_TRUE(status.at("state") == "3" || status.at("state") == "1") << status.at("state");
    ASSERT_TRUE(scanstack::test::waitForServiceState("Watcher", SERVICE_STOPPED));
    status = ok({"query", "Watcher"});
    EXPECT_EQ(status.at("exit"), "0");
    EXPECT_EQ(status.at("pid"), "0");
    // A stopped service takes no controls, so a second stop fails with ERROR_SERVICE_NOT_ACTIVE.
    refused({"control", "Watcher", "stop"}, ERROR_SERVICE_NOT_ACTIVE);

    ok({"delete", "Watcher"});
    // Deleting a stopped service takes effect at once: the query right after it already finds
    // nothing.
    refused({"query", "Watcher"}, ERROR_SERVICE_DOES_NOT_EXIST);

    // The expected device records are assembled from named pieces so that a mismatch shows which
    // part differs; each device control (32768 is DBT_DEVICEARRIVAL, 32772 is
    // DBT_DEVICEREMOVECOMPLETE) is followed by the handler's own line for the same event and name.
    const std::string record = "00000000"; /* reserved */
    const std::string classBytes = "ada15e0b2b1a3d4c8e9f001122334455";
    const std::string name = "5c005c003f005c00740065007300740023006f006e0065000000";
    const std::vector<std::string> expected = {
        "main 2 Watcher alpha",
        "control 2 0 ",
        "control 3 0 ",
        "control 4 0 ",
        "control 13 4 ",
        "control 14 5 0800000003000000",
        "control 11 32768 3600000005000000" + record + classBytes + name,
        "device 32768 \\\\?\\test#one",
        "control 11 32772 3600000005000000" + record + classBytes + name,
        "device 32772 \\\\?\\test#one",
        "control 200 0 ",
        "control 1 0 ",
        "stopped",
    };
    EXPECT_EQ(serviceLog("Watcher"), expected);
}

TEST_F(ScmctlTest, ControlsTheServiceDoesNotAcceptAreRefused)
{
    // --accept 0x1 makes the service accept only stop, so every other control is refused before it
    // reaches the handler.
    ok({"create", "StopOnly", testServiceCommand("--accept 0x1")});
    ASSERT_EQ(started({"StopOnly"}).at("accepted"), "0x00000001");
    for (const std::vector<std::string> &control :
         std::vector<std::vector<std::string>> {{"pause"},
                                                {"continue"},
                                                {"power", "4"},
                                                {"session", "1", "1"},
                                                {"device", "arrival", kClass, "x"}}) {
        std::vector<std::string> args = {"control", "StopOnly"};
        args.insert(args.end(), control.begin(), control.end());
        SCOPED_TRACE(control.front());
        // SCOPED_TRACE names the control in any failure from this pass, and the log below has no
        // line for any refused control.
        refused(args, ERROR_INVALID_SERVICE_CONTROL);
    }
    ok({"control", "StopOnly", "stop"});
    EXPECT_TRUE(scanstack::test::waitForServiceState("StopOnly", SERVICE_STOPPED));
    EXPECT_EQ(serviceLog("StopOnly"),
              (std::vector<std::string> {"main 1 StopOnly", "control 1 0 ", "stopped"}));
}

TEST_F(ScmctlTest, MalformedRecordsNeverReachTheHandler)
{
    ok({"create", "Strict", testServiceCommand(std::string("--notify ") + kClass)});
    started({"Strict"});
    GUID interfaceClass;
    ASSERT_EQ(CLSIDFromString(platform::toUtf16(kClass).c_str(), &interfaceClass), S_OK);
    // A valid record for the name "ab", then cut by two bytes to drop the name's closing NUL; only
    // the first byte of the size field is rewritten, which is enough for a record this small.
    std::vector<uint8_t> unterminated
        = platform::service::deviceInterfaceRecord(interfaceClass, u"ab");
    unterminated.resize(unterminated.size() - 2);
    unterminated[0] = static_cast<uint8_t>(unterminated.size());
    // Four bytes, shorter than the eight-byte session record the Watcher log shows for a real
    // session change.
    const std::vector<uint8_t> shortSession = {4, 0, 0, 0};
    // Interrogate takes no record, so any bytes sent with it make the request malformed.
    const std::vector<uint8_t> stray = {1, 2, 3, 4};
    const struct {
        const char *what;
        DWORD control;
        std::vector<uint8_t> record;
    } cases[] = {
        {"device name without its NUL", SERVICE_CONTROL_DEVICEEVENT, unterminated},
        {"short session record", SERVICE_CONTROL_SESSIONCHANGE, shortSession},
        {"record on interrogate", SERVICE_CONTROL_INTERROGATE, stray},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each malformed record ends the connection with ERROR_BROKEN_PIPE, but the service keeps
        // serving: the interrogate below succeeds, and the log holds only that interrogate and the
        // stop.
        EXPECT_EQ(platform::service::sendServiceControl(u"Strict", c.control, 0, c.record),
                  static_cast<DWORD>(ERROR_BROKEN_PIPE));
    }
    EXPECT_EQ(platform::service::sendServiceControl(u"Strict", SERVICE_CONTROL_INTERROGATE, 0, {}),
              static_cast<DWORD>(ERROR_SUCCESS));
    ok({"control", "Strict", "stop"});
    EXPECT_TRUE(scanstack::test::waitForServiceLog("Strict", "stopped"));
    EXPECT_EQ(
        serviceLog("Strict"),
        (std::vector<std::string> {"main 1 Strict", "control 4 0 ", "control 1 0 ", "stopped"}));
}

/* A handler that does not answer: the control gives up, and so does the next one, which
 * waits behind it in the service. */
TEST_F(ScmctlTest, AControlTheHandlerDoesNotAnswerGivesUpWithTheTimeOut)
{
    ok({"create", "Stuck", testServiceCommand("--stall-control 200")});
    started({"Stuck"});
    // Set in this process's environment after the start, so scmctl inherits it and the in-process
    // ControlService below sees it as well, since the limit is read at each call.
    const platform::test::ScopedVariable limit("SCANSTACK_SERVICE_CONTROL_TIMEOUT_MS", "300");
    const struct {
        std::vector<std::string> args;
        const char *call;
    } cases[] = {
        {{"control", "Stuck", "200"}, "ControlService"},
        {{"control", "Stuck", "session", "7", "1"}, "the control"},
    };
    // Control 200 stalls the handler, and the session change sent after it waits behind it in the
    // service, so it also gives up after 300 ms; scmctl names the failing call differently for the
    // two.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.back());
        const ProgramRun run = scmctl(c.args);
        EXPECT_EQ(run.exitCode, 2);
        // All of stderr is compared, so the time-out message must report the limit in force, 300
        // ms here, and not the 30000 ms default.
        EXPECT_EQ(run.err,
                  std::string("scmctl: ") + c.call
                      + " failed with error 1053: the service did not answer within 300 ms\n");
    }
    // The handles are opened in this process so that the time-out is seen through the API as well
    // as through scmctl.
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    const SC_HANDLE service = OpenServiceW(manager, u"Stuck", SERVICE_ALL_ACCESS);
    SERVICE_STATUS status {};
    // The interrogate also waits behind the stalled control and fails with
    // ERROR_SERVICE_REQUEST_TIMEOUT.
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_INTERROGATE, &status));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_REQUEST_TIMEOUT));
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
}

/* A peer that sends its control a byte at a time, slower than each receive's wait but far
 * slower overall: the dispatcher gives it one request's time, so a stop behind it is still
 * answered within the control's time-out. */
TEST_F(ScmctlTest, ASlowControlPeerIsCutOffAndAStopBesideItIsAnswered)
{
    ok({"create", "Slow", testServiceCommand("")});
    started({"Slow"});
    std::filesystem::path socket;
    // The socket is found by its .sock extension in the services folder; the last match found is
    // kept.
    for (const auto &entry :
         std::filesystem::directory_iterator(platform::world::runDir() / "services"))
        if (entry.path().extension() == ".sock")
            socket = entry.path();
    // A raw stream connection to the dispatcher, bypassing sendServiceControl, so the test decides
    // how fast the request's bytes arrive.
    platform::UniqueFd peer = platform::connectUnixSocket(socket, SOCK_STREAM);
    ASSERT_TRUE(peer);
    std::atomic<bool> done {false};
    std::thread slow([&] {
        /* A request's 16-byte header, one byte every 2.5 s: 40 s in all. */
        for (int i = 0; i < 16 && !done; ++i) {
            const uint8_t byte = 0;
            // With MSG_NOSIGNAL, sending on a connection the dispatcher has cut is a failed send
            // instead of a SIGPIPE that would end the test process; the thread then returns.
            if (::send(peer.get(), &byte, 1, MSG_NOSIGNAL) != 1)
                return;
            // The 2.5 s between bytes is slept in 100 ms ticks, so setting done ends the thread
            // within about 100 ms.
            for (int tick = 0; tick < 25 && !done; ++tick)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // Half a second lets the first byte arrive, so the stop comes while the slow request is
    // already under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const ProgramRun stop = scmctl({"control", "Slow", "stop"});
    done = true;
    slow.join();
    // The stop succeeds within the default time-out, even though the slow request alone would take
    // 40 s.
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    EXPECT_TRUE(scanstack::test::waitForServiceState("Slow", SERVICE_STOPPED));
}

/* A stop whose handler works past the answer's time-out but reports its progress is waited
 * for, as the service control manager waits for a service's checkpoints. */
TEST_F(ScmctlTest, AStopThatReportsProgressIsWaitedForPastTheTimeOut)
{
    ok({"create", "Busy", testServiceCommand("--slow-stop 3000")});
    started({"Busy"});
    // A one-second limit against a three-second stop: the stop passes only if its reported
    // progress is waited for, not just the handler's first answer.
    const platform::test::ScopedVariable limit("SCANSTACK_SERVICE_CONTROL_TIMEOUT_MS", "1000");
    const ProgramRun stop = scmctl({"control", "Busy", "stop"});
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    // operator[] rather than at(), so a missing state field fails this check with its message
    // instead of throwing.
    EXPECT_EQ(fields(stop.out)["state"], "1") << "the stop's end was not waited for";
    EXPECT_TRUE(scanstack::test::waitForServiceState("Busy", SERVICE_STOPPED));
}

/* A continue whose work goes on past the handler's answer and the control's time-out, reporting
 * its progress, is waited for until the service runs again. */
TEST_F(ScmctlTest, AContinueThatReportsProgressIsWaitedForUntilTheServiceRuns)
{
    ok({"create", "Resuming", testServiceCommand("--slow-continue 3000")});
    started({"Resuming"});
    // The pause is sent before the short limit is set, so only the continue runs under that limit.
    EXPECT_EQ(ok({"control", "Resuming", "pause"}).at("state"), "7");
    const platform::test::ScopedVariable limit("SCANSTACK_SERVICE_CONTROL_TIMEOUT_MS", "1000");
    const ProgramRun resume = scmctl({"control", "Resuming", "continue"});
    EXPECT_EQ(resume.exitCode, 0) << resume.err;
    // State 4, SERVICE_RUNNING, shows that the continue was waited for until the service ran
    // again.
    EXPECT_EQ(fields(resume.out)["state"], "4") << "the continue's end was not waited for";
}

TEST_F(ScmctlTest, KilledServiceIsSeenStoppedAndStartsAgain)
{
    ok({"create", "Victim", testServiceCommand("")});
    const int pid = std::stoi(started({"Victim"}).at("pid"));
    ASSERT_GT(pid, 0);
    // SIGKILL gives the service no chance to report a stop, so its record says running until
    // settledStatus finds the process gone and stops it with ERROR_PROCESS_ABORTED.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(scanstack::test::waitForServiceState("Victim", SERVICE_STOPPED));
    const auto status = ok({"query", "Victim"});
    EXPECT_EQ(status.at("exit"), std::to_string(ERROR_PROCESS_ABORTED));
    EXPECT_EQ(status.at("pid"), "0");
    // The killed service counts as not active for controls.
    refused({"control", "Victim", "stop"}, ERROR_SERVICE_NOT_ACTIVE);

    const auto again = started({"Victim"});
    EXPECT_EQ(again.at("state"), "4");
    // The restart runs a new process under a new pid.
    EXPECT_NE(again.at("pid"), std::to_string(pid));
}

TEST_F(ScmctlTest, ServiceRunsApartFromWhatStartedIt)
{
    ok({"create", "Loner", testServiceCommand("")});
    const int pid = std::stoi(started({"Loner"}).at("pid"));
    ASSERT_GT(pid, 0);
    /* Its own session, so the starter's terminal and process group do not reach it, and
     * no stream of the starter's, so a pipe scmctl wrote to ends with scmctl. */
    EXPECT_EQ(getsid(pid), pid);
    const std::string fd = "/proc/" + std::to_string(pid) + "/fd/";
    // Standard input is /dev/null, and both output and error go to the lower-case name with .out
    // in the services folder, the path outputPath gives.
    EXPECT_EQ(std::filesystem::read_symlink(fd + "0"), "/dev/null");
    const auto output = platform::world::runDir() / "services" / "loner.out";
    EXPECT_EQ(std::filesystem::read_symlink(fd + "1"), output);
    EXPECT_EQ(std::filesystem::read_symlink(fd + "2"), output);
}

/* A service is in session 0 from its start, as on Windows: it is started there, not moved
 * there by a file written after its start, so nothing it does first sees its starter's. */
TEST_F(ScmctlTest, AServiceStartsInSessionZero)
{
    ok({"create", "Early", testServiceCommand("")});
    const int pid = std::stoi(started({"Early"}).at("pid"));
    ASSERT_GT(pid, 0);
    std::ifstream environ("/proc/" + std::to_string(pid) + "/environ");
    std::vector<std::string> sessions;
    // The environment file separates its entries with NUL, so getline splits on '\0'; exactly one
    // SCANSTACK_SESSION entry, with the value 0, must be present.
    for (std::string entry; std::getline(environ, entry, '\0');) {
        if (entry.starts_with("SCANSTACK_SESSION="))
            sessions.push_back(entry);
    }
    EXPECT_EQ(sessions, std::vector<std::string> {"SCANSTACK_SESSION=0"});
    // No per-process session file is written, so session 0 comes only from the environment the
    // service was started with.
    EXPECT_FALSE(
        std::filesystem::exists(platform::world::runDir() / "sessions" / std::to_string(pid)));
    EXPECT_EQ(ok({"session", "get", "--pid", std::to_string(pid)}).at("session"), "0");
}

TEST_F(ScmctlTest, DeletedWhileRunningGoesWhenItStops)
{
    ok({"create", "Leaving", testServiceCommand("")});
    started({"Leaving"});
    ok({"delete", "Leaving"});
    // Once the service is marked, both a second delete and a create under the same name are
    // refused with ERROR_SERVICE_MARKED_FOR_DELETE, while the running service still answers
    // queries.
    refused({"delete", "Leaving"}, ERROR_SERVICE_MARKED_FOR_DELETE);
    refused({"create", "Leaving", testServiceCommand("")}, ERROR_SERVICE_MARKED_FOR_DELETE);
    EXPECT_EQ(ok({"query", "Leaving"}).at("state"), "4");

    ok({"control", "Leaving", "stop"});
    EXPECT_TRUE(scanstack::test::waitForServiceLog("Leaving", "stopped"));
    bool gone = false;
    // The service goes once it is seen stopped; the query is polled up to 300 times at 100 ms, 30
    // s in all, until it fails with exit code 2.
    for (int i = 0; i < 300 && !gone; ++i) {
        gone = scmctl({"query", "Leaving"}).exitCode == 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(gone);
}

TEST_F(ScmctlTest, SessionsOfTheWorld)
{
    // The world's session reads 1 before any set, and "none" is a value that can be set and is
    // reported as given.
    EXPECT_EQ(ok({"session", "get"}).at("session"), "1");
    ok({"session", "set", "4"});
    EXPECT_EQ(ok({"session", "get"}).at("session"), "4");
    ok({"session", "set", "none"});
    EXPECT_EQ(ok({"session", "get"}).at("session"), "none");

    const std::string self = std::to_string(::getpid());
    // The test process itself reports session 1 until its own session is set to 2.
    EXPECT_EQ(ok({"session", "get", "--pid", self}).at("session"), "1");
    ok({"session", "set", "2", "--pid", self});
    EXPECT_EQ(ok({"session", "get", "--pid", self}).at("session"), "2");
    // A pid with no process behind it is refused with ERROR_INVALID_PARAMETER.
    refused({"session", "get", "--pid", "2147483000"}, ERROR_INVALID_PARAMETER);
    // A set with no value is a usage error with exit code 1, not a refused call.
    EXPECT_EQ(scmctl({"session", "set"}).exitCode, 1);
}

} // namespace
