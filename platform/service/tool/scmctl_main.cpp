/*
 * scmctl: creates, starts, queries, controls and deletes the services of the world that
 * SCANSTACK_ROOT names, and reads and sets its sessions.
 *
 * Decisions:
 * - Output is UTF-8 "key=value" lines; errors go to stderr as "scmctl: <call> failed with
 *   error N". Exit code 0 on success, 1 for a usage error, 2 for a failed call.
 * - Numbers are decimal or 0x hex. A control waits for the service's handler and then prints
 *   the status; a handler that does not answer in time (30 s, longer while it reports
 *   progress) fails the control with error 1053, and the error line says so. Then, while the
 *   service reports a pending state (a stop's, a continue's) within its wait hints, scmctl
 *   waits for its end.
 * - Device events name their interface class: scmctl carries no device knowledge.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/lasterror.h"
#include "platform/oleaut/guid.h"
#include "platform/service/dbt.h"
#include "platform/service/service_events.h"
#include "platform/service/winsvc.h"
#include "platform/session/wtsapi32.h"
#include "platform/text/utf.h"

namespace {

// Printed to stderr by usage() whenever the command line does not match one of these forms.
constexpr const char *kUsage
    = "scmctl create NAME COMMAND-LINE [--display TEXT] [--start auto|demand|disabled]\n"
      "             [--depend NAME]...\n"
      "scmctl start NAME [ARGUMENT]...\n"
      "scmctl query NAME\n"
      "scmctl config NAME\n"
      "scmctl control NAME stop|pause|continue|interrogate|CODE\n"
      "scmctl control NAME power EVENT\n"
      "scmctl control NAME session EVENT SESSION\n"
      "scmctl control NAME device arrival|removal|EVENT CLASS-GUID INTERFACE-PATH\n"
      "scmctl delete NAME\n"
      "scmctl session get [--pid PID]\n"
      "scmctl session set SESSION|none [--pid PID]\n";

// Exit codes: 1 when the command line is wrong, 2 when a platform call fails; success returns 0.
constexpr int kUsageError = 1;
constexpr int kCallFailed = 2;

using Arguments = std::vector<std::string>;

// Returns the usage exit code, so callers can write "return usage();".
int usage()
{
    std::cerr << kUsage;
    return kUsageError;
}

// Prints the failed call and its error, returning exit code 2. For ERROR_SERVICE_REQUEST_TIMEOUT
// it adds the answer limit, in seconds when it is a whole number: 30000 prints "30 s", and 250
// prints "250 ms".
int failed(const char *call, DWORD error)
{
    std::cerr << "scmctl: " << call << " failed with error " << error;
    if (error == ERROR_SERVICE_REQUEST_TIMEOUT) {
        const DWORD limit = platform::service::controlAnswerLimitMs();
        std::cerr << ": the service did not answer within "
                  << (limit % 1000 == 0 ? std::to_string(limit / 1000) + " s"
                                        : std::to_string(limit) + " ms");
    }
    std::cerr << '\n';
    return kCallFailed;
}

// Parses with base 0, so "12" is decimal, "0x1f" is hex and "010" is octal 8. It rejects empty
// text, trailing characters such as "2s", and anything above 32 bits.
std::optional<DWORD> number(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    char *end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    // The end check demands that all of the text was parsed. The upper bound matters where
    // unsigned long is 64 bits wide.
    if (*end != '\0' || value > 0xFFFFFFFFul)
        return std::nullopt;
    return static_cast<DWORD>(value);
}

std::u16string wide(const std::string &text)
{
    return platform::toUtf16(text);
}

// Prints one key=value line per field. The accepted controls are printed as eight hex digits: 0xE7
// prints as 0x000000e7.
void printStatus(const std::string &name, const SERVICE_STATUS_PROCESS &s)
{
    char accepted[16];
    std::snprintf(accepted, sizeof(accepted), "0x%08x", s.dwControlsAccepted);
    std::cout << "name=" << name << "\nstate=" << s.dwCurrentState << "\naccepted=" << accepted
              << "\nexit=" << s.dwWin32ExitCode << "\nspecific=" << s.dwServiceSpecificExitCode
              << "\ncheckpoint=" << s.dwCheckPoint << "\nwaithint=" << s.dwWaitHint
              << "\npid=" << s.dwProcessId << '\n';
}

/* The manager and one service of it, closed at the end. */
class OpenService
{
public:
    // The service is opened only if the manager opened. If either open fails, get() returns null
    // and onService reports GetLastError under "OpenServiceW".
    explicit OpenService(const std::string &name)
        : manager_(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)),
          service_(manager_ ? OpenServiceW(manager_, wide(name).c_str(), SERVICE_ALL_ACCESS)
                            : nullptr)
    {
    }
    // The service handle is closed before the manager that opened it.
    ~OpenService()
    {
        if (service_)
            CloseServiceHandle(service_);
        if (manager_)
            CloseServiceHandle(manager_);
    }
    // Copying is disabled so that each handle is closed exactly once.
    OpenService(const OpenService &) = delete;
    OpenService &operator=(const OpenService &) = delete;

    SC_HANDLE get() const { return service_; }

private:
    SC_HANDLE manager_;
    SC_HANDLE service_;
};

/* Runs the action on the opened service; a service that cannot be opened fails the call. */
template<typename Action> int onService(const std::string &name, Action action)
{
    // GetLastError is read right after construction, before any other call can change it.
    const OpenService service(name);
    if (!service.get())
        return failed("OpenServiceW", GetLastError());
    return action(service.get());
}

/* The status through the handle, which still reads once the service is deleted. */
int printQuery(SC_HANDLE service, const std::string &name)
{
    SERVICE_STATUS_PROCESS status;
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
                              sizeof(status), &needed))
        return failed("QueryServiceStatusEx", GetLastError());
    printStatus(name, status);
    return 0;
}

int query(const std::string &name)
{
    return onService(name, [&](SC_HANDLE service) { return printQuery(service, name); });
}

// args[0] is the name, args[1] the command line, then option and value pairs from index 2. An
// option without its value, an unknown option or an unknown start word gives a usage error.
int create(const Arguments &args)
{
    if (args.size() < 2)
        return usage();
    std::u16string display;
    DWORD start = SERVICE_DEMAND_START;
    std::u16string dependencies;
    for (size_t i = 2; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return usage();
        const std::string &value = args[i + 1];
        if (args[i] == "--display")
            display = wide(value);
        else if (args[i] == "--depend")
            dependencies += wide(value) + u'\0';
        else if (args[i] == "--start" && value == "auto")
            start = SERVICE_AUTO_START;
        else if (args[i] == "--start" && value == "demand")
            start = SERVICE_DEMAND_START;
        else if (args[i] == "--start" && value == "disabled")
            start = SERVICE_DISABLED;
        else
            return usage();
    }
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager)
        return failed("OpenSCManagerW", GetLastError());
    const SC_HANDLE service = CreateServiceW(
        manager, wide(args[0]).c_str(), display.empty() ? nullptr : display.c_str(),
        SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, start, SERVICE_ERROR_NORMAL,
        wide(args[1]).c_str(), nullptr, nullptr,
        dependencies.empty() ? nullptr : dependencies.c_str(), nullptr, nullptr);
    // Saved before CloseServiceHandle, which may overwrite the last error.
    const DWORD error = GetLastError();
    CloseServiceHandle(manager);
    if (!service)
        return failed("CreateServiceW", error);
    CloseServiceHandle(service);
    return 0;
}

// Every word after the name becomes a service argument. All strings are converted first and the
// pointers are taken afterwards, because growing texts could move the strings and leave earlier
// pointers dangling.
int start(const Arguments &args)
{
    if (args.empty())
        return usage();
    std::vector<std::u16string> texts;
    for (size_t i = 1; i < args.size(); ++i)
        texts.push_back(wide(args[i]));
    std::vector<LPCWSTR> vector;
    for (const std::u16string &text : texts)
        vector.push_back(text.c_str());
    return onService(args[0], [&](SC_HANDLE service) {
        if (!StartServiceW(service, static_cast<DWORD>(vector.size()), vector.data()))
            return failed("StartServiceW", GetLastError());
        // On success, the status just after the start is printed.
        return printQuery(service, args[0]);
    });
}

// Walks the list of dependencies up to the empty string that ends it, joining them with spaces:
// "A\0B\0\0" prints "depend=A B".
void printConfig(const QUERY_SERVICE_CONFIGW &config)
{
    std::string dependencies;
    for (const WCHAR *p = config.lpDependencies; *p; p += platform::wideLength(p) + 1)
        dependencies += (dependencies.empty() ? "" : " ") + platform::toUtf8(p);
    std::cout << "type=" << config.dwServiceType << "\nstart=" << config.dwStartType
              << "\nerror=" << config.dwErrorControl
              << "\ncommand=" << platform::toUtf8(config.lpBinaryPathName)
              << "\ngroup=" << platform::toUtf8(config.lpLoadOrderGroup)
              << "\ndepend=" << dependencies
              << "\naccount=" << platform::toUtf8(config.lpServiceStartName)
              << "\ndisplay=" << platform::toUtf8(config.lpDisplayName) << '\n';
}

int config(const Arguments &args)
{
    if (args.size() != 1)
        return usage();
    // The first call only sizes the buffer. Its expected failure is not checked; the second call
    // reports any real error.
    return onService(args[0], [](SC_HANDLE service) {
        DWORD needed = 0;
        QueryServiceConfigW(service, nullptr, 0, &needed);
        std::vector<BYTE> buffer(needed);
        auto *config = reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer.data());
        if (!QueryServiceConfigW(service, config, needed, &needed))
            return failed("QueryServiceConfigW", GetLastError());
        printConfig(*config);
        return 0;
    });
}

// Accepts the four control words or any number, so other control codes can be sent by value.
std::optional<DWORD> standardControl(const std::string &word)
{
    if (word == "stop")
        return SERVICE_CONTROL_STOP;
    if (word == "pause")
        return SERVICE_CONTROL_PAUSE;
    if (word == "continue")
        return SERVICE_CONTROL_CONTINUE;
    if (word == "interrogate")
        return SERVICE_CONTROL_INTERROGATE;
    return number(word);
}

// Accepts arrival and removal by name, or any event type by number.
std::optional<DWORD> deviceEvent(const std::string &word)
{
    if (word == "arrival")
        return DBT_DEVICEARRIVAL;
    if (word == "removal")
        return DBT_DEVICEREMOVECOMPLETE;
    return number(word);
}

// Names the pending states that printAfterControl waits out; any other state, START_PENDING
// included, returns null and ends the wait.
const char *pendingWork(DWORD state)
{
    switch (state) {
    case SERVICE_STOP_PENDING:
        return "stopping";
    case SERVICE_CONTINUE_PENDING:
        return "continuing";
    case SERVICE_PAUSE_PENDING:
        return "pausing";
    default:
        return nullptr;
    }
}

/* A control's work may go on after its handler answered, as a stop's does: waits while the
 * service reports a pending state and keeps to its wait hint (at least the control's 30 s)
 * between checkpoints, then prints the status, the end of that work or what it reached. */
int printAfterControl(SC_HANDLE service, const std::string &name)
{
    using Clock = std::chrono::steady_clock;
    // Each checkpoint gets at least 30 s, even when the wait hint is shorter.
    constexpr DWORD kLeastWaitMs = 30000;
    SERVICE_STATUS status {};
    // Starts at a value that the first checkpoint read will not match, so the first pass always
    // sets the deadline.
    DWORD checkPoint = ~0u;
    Clock::time_point deadline = Clock::now();
    // If a query fails, the loop ends and printQuery reports that failure.
    while (QueryServiceStatus(service, &status)) {
        const char *work = pendingWork(status.dwCurrentState);
        if (!work)
            break;
        // The deadline restarts whenever the checkpoint changes. With a hint of 1000, a service
        // that moves its checkpoint every 250 ms is waited for as long as it keeps moving, and 30
        // s after it stops.
        if (status.dwCheckPoint != checkPoint) {
            checkPoint = status.dwCheckPoint;
            deadline = Clock::now()
                + std::chrono::milliseconds(std::max(status.dwWaitHint, kLeastWaitMs));
        }
        if (Clock::now() >= deadline) {
            std::cerr << "scmctl: the service is still " << work << '\n';
            break;
        }
        // The status is polled every 100 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return printQuery(service, name);
}

/* Power, session and device events: a control with an event type and a record. */
int sendEvent(const std::string &name, const Arguments &args)
{
    // args[0] is the event kind. Power takes an event; session takes an event and a session;
    // device takes an event, a class GUID and an interface path. Any other shape gives a usage
    // error.
    const std::string &kind = args[0];
    DWORD control;
    std::optional<DWORD> eventType;
    std::vector<uint8_t> record;
    if (kind == "power" && args.size() == 2) {
        control = SERVICE_CONTROL_POWEREVENT;
        eventType = number(args[1]);
    } else if (kind == "session" && args.size() == 3) {
        control = SERVICE_CONTROL_SESSIONCHANGE;
        eventType = number(args[1]);
        const std::optional<DWORD> session = number(args[2]);
        if (!session)
            return usage();
        // The record's size field comes first, then the session id.
        const WTSSESSION_NOTIFICATION notification {sizeof(WTSSESSION_NOTIFICATION), *session};
        const auto *bytes = reinterpret_cast<const uint8_t *>(&notification);
        record.assign(bytes, bytes + sizeof(notification));
    } else if (kind == "device" && args.size() == 4) {
        control = SERVICE_CONTROL_DEVICEEVENT;
        eventType = deviceEvent(args[1]);
        GUID interfaceClass;
        // A class that does not parse as a GUID is a usage error, not a failed call.
        if (FAILED(CLSIDFromString(wide(args[2]).c_str(), &interfaceClass)))
            return usage();
        record = platform::service::deviceInterfaceRecord(interfaceClass, wide(args[3]));
    } else {
        return usage();
    }
    if (!eventType)
        return usage();
    // Events are sent through sendServiceControl because ControlService rejects
    // SERVICE_CONTROL_DEVICEEVENT with ERROR_INVALID_PARAMETER, as the service tests expect.
    const DWORD error
        = platform::service::sendServiceControl(wide(name), control, *eventType, record);
    if (error != ERROR_SUCCESS)
        return failed("the control", error);
    // Once the event is answered, the service is opened to wait out any pending work and print the
    // status.
    return onService(name, [&](SC_HANDLE service) { return printAfterControl(service, name); });
}

// args[0] is the service name. A single word after it is a standard control, and more words are an
// event: "control X power 4" goes to sendEvent.
int control(const Arguments &args)
{
    if (args.size() < 2)
        return usage();
    const Arguments rest(args.begin() + 1, args.end());
    if (rest.size() > 1)
        return sendEvent(args[0], rest);
    const std::optional<DWORD> code = standardControl(rest[0]);
    if (!code)
        return usage();
    return onService(args[0], [&](SC_HANDLE service) {
        SERVICE_STATUS status;
        if (!ControlService(service, *code, &status))
            return failed("ControlService", GetLastError());
        // The handler answered, but a stop or continue may still be pending, so its end is awaited
        // before printing.
        return printAfterControl(service, args[0]);
    });
}

// Deletes the named service.
int remove(const Arguments &args)
{
    if (args.size() != 1)
        return usage();
    return onService(args[0], [](SC_HANDLE service) {
        return DeleteService(service) ? 0 : failed("DeleteService", GetLastError());
    });
}

std::string sessionText(DWORD session)
{
    // 0xFFFFFFFF prints as "none", the same word that "session set" accepts back.
    return session == 0xFFFFFFFF ? "none" : std::to_string(session);
}

// "--pid PID" may appear anywhere among the words. Without it, get reads and set changes the
// active console session; with it, they act on that process's session.
int session(const Arguments &args)
{
    std::optional<DWORD> pid;
    Arguments words;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--pid" && i + 1 < args.size()) {
            if (!(pid = number(args[++i])))
                return usage();
        } else {
            words.push_back(args[i]);
        }
    }
    if (words.size() == 1 && words[0] == "get") {
        DWORD value = WTSGetActiveConsoleSessionId();
        // With a pid, the value is replaced by that process's session, or the call fails.
        if (pid && !ProcessIdToSessionId(*pid, &value))
            return failed("ProcessIdToSessionId", GetLastError());
        std::cout << "session=" << sessionText(value) << '\n';
        return 0;
    }
    if (words.size() != 2 || words[0] != "set")
        return usage();
    const std::optional<DWORD> value = words[1] == "none" ? 0xFFFFFFFF : number(words[1]);
    if (!value)
        return usage();
    const bool done = pid ? platform::session::setProcessSession(*pid, *value)
                          : platform::session::setActiveConsoleSession(*value);
    // The setters return only a bool, so their failure is reported as ERROR_INVALID_PARAMETER.
    if (!done)
        return failed(pid ? "setProcessSession" : "setActiveConsoleSession",
                      ERROR_INVALID_PARAMETER);
    return 0;
}

} // namespace

// argv[1] picks the command, and the rest goes to its handler. Only query has its argument count
// checked here; the other commands check their own.
int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    const Arguments args(argv + 2, argv + argc);
    if (command == "create")
        return create(args);
    if (command == "start")
        return start(args);
    if (command == "query" && args.size() == 1)
        return query(args[0]);
    if (command == "config")
        return config(args);
    if (command == "control")
        return control(args);
    if (command == "delete")
        return remove(args);
    if (command == "session")
        return session(args);
    return usage();
}
