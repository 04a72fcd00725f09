/*
 * The scansim daemon end to end, in the test's own world: it plugs in and says so, serves
 * device files of two processes, follows its control socket (its own commands and the
 * engine's), refuses a second daemon of the same name, and leaves the world clean when it
 * is stopped by signal or by "quit". Its plugging and unplugging reach a service that
 * registered for the scanner's interface class.
 */
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/base/unix_socket.h"
#include "platform/device/device_list.h"
#include "platform/device/fileapi.h"
#include "platform/device/usb_socket_protocol.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/service/winsvc.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "tests/support/child_process.h"
#include "tests/support/other_user.h"
#include "tests/support/test_service.h"

namespace {

using scanstack::test::ChildProcess;
using namespace std::chrono_literals;

const std::string kPath
    = "\\\\?\\usb#vid_f1a5&pid_0d5e#SIM&e2e#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

/* A child whose stdout the test reads line by line. */
class Child
{
public:
    Child(const std::string &program, const std::vector<std::string> &args)
    {
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        readEnd_ = ends[0];
        /* The child inherits fd 1: point it at the pipe for the spawn only. */
        std::fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        dup2(ends[1], STDOUT_FILENO);
        process_ = std::make_unique<ChildProcess>(program, args);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        close(ends[1]);
    }
    ~Child() { close(readEnd_); }

    /* The next line without its newline; empty when none came in time. */
    std::string line()
    {
        for (;;) {
            const size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string text = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return text;
            }
            pollfd fd {readEnd_, POLLIN, 0};
            char chunk[512];
            ssize_t n = 0;
            if (poll(&fd, 1, 60000) <= 0 || (n = read(readEnd_, chunk, sizeof(chunk))) <= 0)
                return {};
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    ChildProcess &process() { return *process_; }

private:
    int readEnd_ = -1;
    std::string buffer_;
    std::unique_ptr<ChildProcess> process_;
};

/* One control line through the client form: its answer, and its exit status. */
std::pair<std::string, int> control(const std::string &name, const std::string &line)
{
    Child client("scansim", {"--control", name, line});
    std::string answer = client.line();
    const std::optional<int> status = client.process().wait(60s);
    return {answer, status.value_or(-1)};
}

bool listed(const std::string &instance)
{
    for (const auto &entry : platform::device::presentDevices()) {
        if (entry.instance == instance)
            return true;
    }
    return false;
}

HANDLE openDevice()
{
    const std::u16string path = platform::toUtf16(kPath);
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
}

struct Overlapped {
    Overlapped() { ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Overlapped() { CloseHandle(ov.hEvent); }
    OVERLAPPED ov {};
};

TEST(Scansim, ServesTwoProcessesFollowsControlAndStopsBySignal)
{
    Child daemon("scansim", {"--instance", "e2e"});
    ASSERT_EQ(daemon.line(), "scansim ready " + kPath);
    const auto present = platform::device::presentDevices();
    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(present[0].instance, "SIM&e2e");
    EXPECT_EQ(present[0].ownerPid, daemon.process().pid());

    /* This process waits on bulk-in, the helper on the interrupt pipe: both pend. */
    HANDLE device = openDevice();
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> buffer(64, 0);
    Overlapped read;
    EXPECT_FALSE(ReadFile(device, buffer.data(), 64, nullptr, &read.ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    Child helper("scansim_test_client", {kPath});
    EXPECT_EQ(helper.line(), "open 0");
    EXPECT_EQ(helper.line(), "waiting 997");

    /* An engine command through the control socket reaches the other process's wait. */
    EXPECT_EQ(control("e2e", "press 1 short 3"), std::make_pair(std::string("ok"), 0));
    EXPECT_EQ(helper.line().substr(0, 21), "done 0 81010000000003");
    EXPECT_EQ(helper.line(), "waiting 997");
    EXPECT_EQ(control("e2e", "violations"), std::make_pair(std::string("ok 0"), 0));
    EXPECT_EQ(control("e2e", "no-such-command").first.substr(0, 7), "error: ");

    /* Pulled out: both processes see their transfers end, and nobody can open it. */
    EXPECT_EQ(control("e2e", "unplug"), std::make_pair(std::string("ok"), 0));
    ASSERT_EQ(WaitForSingleObject(read.ov.hEvent, 60000), WAIT_OBJECT_0);
    DWORD bytes = 0;
    EXPECT_FALSE(GetOverlappedResult(device, &read.ov, &bytes, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(helper.line(), "done 1167 ");
    EXPECT_EQ(helper.process().wait(60s), 0);
    EXPECT_FALSE(listed("SIM&e2e"));
    EXPECT_EQ(openDevice(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    /* Put back: the same path opens again in another process; the old handle stays dead. */
    EXPECT_EQ(control("e2e", "plug"), std::make_pair(std::string("ok"), 0));
    EXPECT_TRUE(listed("SIM&e2e"));
    Child again("scansim_test_client", {kPath});
    EXPECT_EQ(again.line(), "open 0");
    EXPECT_EQ(again.line(), "waiting 997");
    Overlapped dead;
    EXPECT_FALSE(ReadFile(device, buffer.data(), 64, nullptr, &dead.ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_TRUE(CloseHandle(device));

    /* Stopped by its pid: it unplugs (the other process's wait ends) and cleans up. */
    daemon.process().kill(SIGTERM);
    EXPECT_EQ(daemon.process().wait(60s), 0);
    EXPECT_EQ(again.line(), "done 1167 ");
    EXPECT_EQ(again.process().wait(60s), 0);
    EXPECT_FALSE(listed("SIM&e2e"));
    const std::filesystem::path sim = platform::world::runDir() / "sim";
    EXPECT_FALSE(std::filesystem::exists(sim / "e2e.sock"));
    EXPECT_FALSE(std::filesystem::exists(sim / "e2e.ctl"));
    EXPECT_EQ(control("e2e", "plug").second, 1);
}

TEST(Scansim, OneDaemonPerNameAndQuitOnRequest)
{
    Child daemon("scansim", {"--instance", "e2e", "--generation", "classic"});
    ASSERT_EQ(daemon.line(), "scansim ready " + kPath);

    Child twin("scansim", {"--instance", "e2e"});
    EXPECT_EQ(twin.process().wait(60s), 1);
    EXPECT_TRUE(listed("SIM&e2e"));

    struct Case {
        std::vector<std::string> args;
    };
    const Case refused[] = {{{"--generation", "old"}}, {{"--instance", "a/b"}}, {{"--bogus"}}};
    for (const Case &c : refused) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        Child bad("scansim", c.args);
        EXPECT_EQ(bad.process().wait(60s), 1);
    }

    EXPECT_EQ(control("e2e", "quit"), std::make_pair(std::string("ok"), 0));
    EXPECT_EQ(daemon.process().wait(60s), 0);
    EXPECT_FALSE(listed("SIM&e2e"));
}

/* The scanner's USB place and serial number, as given on the command line. */
/* What the daemon sends back on the connection until it closes it; bounded by a poll. */
std::string answerUntilClosed(int fd)
{
    std::string text;
    char chunk[512];
    pollfd ready {fd, POLLIN, 0};
    for (ssize_t n; poll(&ready, 1, 60000) > 0 && (n = read(fd, chunk, sizeof(chunk))) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    return text;
}

TEST(Scansim, ControlSocketBoundsALineAndServesItsOwnUserOnly)
{
    Child daemon("scansim", {"--instance", "e2e"});
    ASSERT_EQ(daemon.line(), "scansim ready " + kPath);
    const std::filesystem::path socket = platform::world::runDir() / "sim" / "e2e.ctl";

    for (const size_t length : {size_t(5000), size_t(100000)}) {
        SCOPED_TRACE(length);
        const platform::UniqueFd fd = platform::connectUnixSocket(socket, SOCK_STREAM);
        ASSERT_TRUE(fd);
        const std::string endless(length, 'x');
        /* The daemon may close before it has read everything. */
        for (size_t sent = 0; sent < endless.size();) {
            const ssize_t n
                = send(fd.get(), endless.data() + sent, endless.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        EXPECT_EQ(answerUntilClosed(fd.get()), "error: line too long\n");
    }
    EXPECT_EQ(control("e2e", "violations"), std::make_pair(std::string("ok 0"), 0));

    if (geteuid() == 0) {
        /* Another user meets the socket's mode; one that reaches it all the same (as its
         * file owner, by its file-system uid) is refused by its uid. */
        const pid_t child = fork();
        if (child == 0) {
            const int fd = scanstack::test::connectPastTheSocketsMode(socket);
            /* Refused, it may find the connection closed before its line is out. */
            const ssize_t sent = send(fd, "quit\n", 5, MSG_NOSIGNAL);
            (void)sent;
            char answer[8];
            pollfd ready {fd, POLLIN, 0};
            _exit(poll(&ready, 1, 60000) > 0 && read(fd, answer, sizeof(answer)) <= 0 ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(listed("SIM&e2e"));
    }
    EXPECT_EQ(control("e2e", "quit"), std::make_pair(std::string("ok"), 0));
    EXPECT_EQ(daemon.process().wait(60s), 0);
}

/* A device client that sends reads and takes no answer, and a control client that sends
 * lines and reads nothing: a stop signal still ends the daemon, and the control client is
 * dropped. */
TEST(Scansim, StopsWhateverItsClientsDo)
{
    namespace usbsock = platform::device::usbsock;
    Child daemon("scansim", {"--instance", "e2e"});
    ASSERT_EQ(daemon.line(), "scansim ready " + kPath);
    EXPECT_EQ(control("e2e", "stream on"), std::make_pair(std::string("ok"), 0));
    const std::filesystem::path sim = platform::world::runDir() / "sim";

    const platform::UniqueFd device = platform::connectUnixSocket(sim / "e2e.sock", SOCK_SEQPACKET);
    ASSERT_TRUE(device);
    usbsock::MessageHeader header;
    header.kind = usbsock::MessageKind::Open;
    ASSERT_TRUE(usbsock::sendParts(device.get(), header, nullptr, 0));
    /* Far more answers than the ring and the socket hold, none of them taken. */
    for (uint64_t id = 1; id <= 64; ++id) {
        usbsock::MessageHeader read;
        read.kind = usbsock::MessageKind::BulkIn;
        read.id = id;
        read.length = 1 << 20;
        if (usbsock::sendMessage(device.get(), read, nullptr, 0, MSG_DONTWAIT)
            != usbsock::Sent::Whole)
            break;
    }

    const platform::UniqueFd controller = platform::connectUnixSocket(sim / "e2e.ctl", SOCK_STREAM);
    ASSERT_TRUE(controller);
    std::string lines;
    for (int i = 0; i < 20000; ++i)
        lines += "help\n";
    for (size_t sent = 0; sent < lines.size();) {
        const ssize_t n = send(controller.get(), lines.data() + sent, lines.size() - sent,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    /* The daemon has something to answer both with, and neither reads. */
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(control("e2e", "violations"), std::make_pair(std::string("ok 0"), 0));
    /* Dropped once it left an answer untaken long enough: the daemon closed its end. */
    pollfd dropped {controller.get(), POLLRDHUP, 0};
    EXPECT_EQ(poll(&dropped, 1, 60000), 1);
    EXPECT_TRUE(dropped.revents & (POLLRDHUP | POLLHUP)) << dropped.revents;

    daemon.process().kill(SIGTERM);
    const std::optional<int> status = daemon.process().wait(30s);
    EXPECT_EQ(status, 0) << "the daemon did not stop";
    EXPECT_FALSE(listed("SIM&e2e"));
}

TEST(Scansim, UsbPlaceAndSerialNumber)
{
    Child daemon("scansim", {"--instance", "e2e", "--usb", "2:4.1", "--serial", "AB-7"});
    ASSERT_EQ(daemon.line(), "scansim ready " + kPath);
    const std::vector<platform::device::DeviceEntry> present = platform::device::presentDevices();
    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(platform::device::usbPlaceText(present[0]), "2:4.1");
    EXPECT_EQ(present[0].serialNumber, u"AB-7");
    EXPECT_EQ(control("e2e", "quit"), std::make_pair(std::string("ok"), 0));
    EXPECT_EQ(daemon.process().wait(60s), 0);

    for (const char *place : {"2", "2:0", "x:1", "0:1.2.3.4.5.6.7"}) {
        SCOPED_TRACE(place);
        Child bad("scansim", {"--instance", "e2e", "--usb", place});
        EXPECT_EQ(bad.process().wait(60s), 1);
    }
}

/* The device lines the service logged, once there are count of them (or what came in a
 * minute). */
std::vector<std::string> deviceLines(const std::string &service, size_t count)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 6000; ++i) {
        lines.clear();
        for (const std::string &line : scanstack::test::serviceLog(service))
            if (line.starts_with("device "))
                lines.push_back(line);
        if (lines.size() >= count)
            break;
        std::this_thread::sleep_for(10ms);
    }
    return lines;
}

/* Role: a service of the world registered for the image class's device events, which it
 * logs; stopped and removed at the end. */
class DeviceEventWatcher
{
public:
    DeviceEventWatcher()
    {
        manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        const std::string command = scanstack::test::testServiceCommand(
            "--notify {6bdd1fc6-810f-11d0-bec7-08002be2092f}");
        service_ = CreateServiceW(manager_, u"Watcher", nullptr, SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                  SERVICE_ERROR_NORMAL, platform::toUtf16(command).c_str(), nullptr,
                                  nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(service_, nullptr) << GetLastError();
        EXPECT_TRUE(service_ && StartServiceW(service_, 0, nullptr)) << GetLastError();
        /* It registers for device events before it reports running. */
        EXPECT_TRUE(scanstack::test::waitForServiceState("Watcher", SERVICE_RUNNING));
    }
    ~DeviceEventWatcher()
    {
        SERVICE_STATUS status;
        EXPECT_TRUE(ControlService(service_, SERVICE_CONTROL_STOP, &status));
        EXPECT_TRUE(scanstack::test::waitForServiceState("Watcher", SERVICE_STOPPED));
        scanstack::test::killService("Watcher");
        CloseServiceHandle(service_);
        CloseServiceHandle(manager_);
    }

private:
    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
};

const std::string kArrival = "device 32768 " + kPath;
const std::string kRemoval = "device 32772 " + kPath;

TEST(Scansim, PlugAndUnplugReachARegisteredService)
{
    const DeviceEventWatcher watcher;
    {
        Child daemon("scansim", {"--instance", "e2e"});
        ASSERT_EQ(daemon.line(), "scansim ready " + kPath);
        EXPECT_EQ(deviceLines("Watcher", 1), std::vector<std::string> {kArrival});
        EXPECT_EQ(control("e2e", "unplug"), std::make_pair(std::string("ok"), 0));
        EXPECT_EQ(control("e2e", "plug"), std::make_pair(std::string("ok"), 0));
        EXPECT_EQ(control("e2e", "quit"), std::make_pair(std::string("ok"), 0));
        EXPECT_EQ(daemon.process().wait(60s), 0);
    }
    EXPECT_EQ(deviceLines("Watcher", 4),
              (std::vector<std::string> {kArrival, kRemoval, kArrival, kRemoval}));
}

/* A daemon killed outright sends no removal: the platform sends it, as plug and play does
 * for a device however it went, and the device leaves the list. */
TEST(Scansim, KilledDaemonsDeviceIsRemovedForARegisteredService)
{
    const DeviceEventWatcher watcher;
    Child daemon("scansim", {"--instance", "e2e"});
    ASSERT_EQ(daemon.line(), "scansim ready " + kPath);
    EXPECT_EQ(deviceLines("Watcher", 1), std::vector<std::string> {kArrival});
    daemon.process().kill(SIGKILL);
    daemon.process().wait(60s);
    EXPECT_EQ(deviceLines("Watcher", 2), (std::vector<std::string> {kArrival, kRemoval}));
    EXPECT_FALSE(std::filesystem::exists(platform::world::runDir() / "devices" / "SIM&e2e.dev"))
        << "the dead daemon's entry stayed in the list";
}

/* Whether a process waits for the flock of the file: /proc/locks shows a waiter with "->". */
bool lockWaitedFor(const std::filesystem::path &file)
{
    struct stat info {
    };
    if (stat(file.c_str(), &info) != 0)
        return false;
    std::ifstream locks("/proc/locks");
    const std::string inode = ":" + std::to_string(info.st_ino) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos)
            return true;
    }
    return false;
}

/* An owner that ends while the watch takes its snapshot, after its entry was read as living
 * and before its pidfd was opened, is removed at once all the same. The test holds the list's
 * lock, where the snapshot waits (to remove what an ended plug left) until the owner has
 * gone. */
TEST(Scansim, AnOwnerThatEndsDuringTheSnapshotIsRemoved)
{
    const DeviceEventWatcher watcher;
    const std::filesystem::path devices = platform::world::runDir() / "devices";
    int go[2], plugged[2];
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(plugged, O_CLOEXEC), 0);
    const pid_t owner = fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        platform::device::DeviceEntry entry;
        entry.vid = 0xF1A5;
        entry.pid = 0x0D5E;
        entry.instance = "SIM&e2e";
        entry.endpointKind = platform::device::EndpointKind::Simulator;
        entry.endpoint = "/nowhere.sock";
        const char done = platform::device::plug(entry) ? 'p' : 'f';
        char byte = 0;
        _exit(write(plugged[1], &done, 1) == 1 && read(go[0], &byte, 1) >= 0 ? 0 : 1);
    }
    char done = 0;
    ASSERT_EQ(read(plugged[0], &done, 1), 1);
    ASSERT_EQ(done, 'p');
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);

    {
        const platform::UniqueFd lock(open((devices / ".lock").c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_TRUE(lock);
        ASSERT_EQ(flock(lock.get(), LOCK_EX), 0);
        /* The file of a plug that died before its rename wakes the watch and holds its
         * snapshot at the lock. */
        std::ofstream(devices / "torn") << "vid=f1a5\n";
        std::filesystem::rename(devices / "torn",
                                devices / (".SIM&torn.tmp." + std::to_string(ended) + ".0"));
        for (int i = 0; i < 6000 && !lockWaitedFor(devices / ".lock"); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(lockWaitedFor(devices / ".lock"));
        ASSERT_EQ(write(go[1], "x", 1), 1);
        int status = -1;
        ASSERT_EQ(waitpid(owner, &status, 0), owner);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(deviceLines("Watcher", 1), std::vector<std::string> {kRemoval});
    EXPECT_FALSE(std::filesystem::exists(devices / "SIM&e2e.dev"));
    for (int fd : {go[0], go[1], plugged[0], plugged[1]})
        close(fd);
}

} // namespace
