/*
 * Service records in the world's run folder.
 */
#include "platform/service/service_status.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

#include <sys/file.h>
#include <sys/stat.h>

#include "platform/base/log.h"
#include "platform/base/owner_only.h"
#include "platform/kernel/shared_segment.h"
#include "platform/oleaut/guid.h"
#include "platform/service/service_config.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

PLATFORM_LOG_CATEGORY(ServiceStatus, "Platform.Service")

namespace platform::service {

namespace {

namespace fs = std::filesystem;

constexpr const char *kSuffix = ".status";

fs::path servicesDir()
{
    // Every path below is built from this folder, so all processes of one world share the same
    // records and lock.
    return world::runDir() / "services";
}

std::string fileKey(std::u16string_view name)
{
    // Only ASCII letters are lowered, so "Loner" and "LONER" share loner.status, while non-ASCII
    // letters keep their case.
    std::u16string lower(name);
    for (char16_t &c : lower)
        c = asciiLower(c);
    return toUtf8(lower);
}

fs::path statusPath(std::u16string_view name)
{
    return servicesDir() / (fileKey(name) + kSuffix);
}

std::string hexOf(std::u16string_view text)
{
    std::string hex;
    // Holds four digits and the NUL; each byte is at most 0xFF, so it never prints more than two
    // digits.
    char digits[8];
    // Each UTF-16 unit becomes four hex digits, low byte first, so u"A" (0x0041) gives "4100";
    // this way the line-based file can hold arguments that contain newlines or '='.
    for (char16_t unit : text) {
        std::snprintf(digits, sizeof(digits), "%02x%02x", unit & 0xFF, unit >> 8);
        hex += digits;
    }
    return hex;
}

bool fromHex(const std::string &hex, std::u16string &text)
{
    // hexOf writes four digits per unit, so no other length can have come from it.
    if (hex.size() % 4 != 0)
        return false;
    text.clear();
    for (size_t i = 0; i < hex.size(); i += 4) {
        unsigned low, high;
        // Reads the low byte and then the high byte, which undoes hexOf: "4100" gives 0x0041. If
        // any group fails to scan, the whole argument fails and parse drops it.
        if (std::sscanf(hex.c_str() + i, "%2x%2x", &low, &high) != 2)
            return false;
        text += static_cast<char16_t>(low | (high << 8));
    }
    return true;
}

std::string guidText(const GUID &guid)
{
    // StringFromGUID2 writes the braced form, 39 units with its NUL, so 40 is enough room.
    char16_t text[40];
    StringFromGUID2(guid, text, 40);
    return toUtf8(text);
}

std::string serialise(const StatusRecord &record)
{
    const SERVICE_STATUS &s = record.status;
    std::ostringstream out;
    // parse reads the lines back key by key, so their order here does not matter to it.
    out << "name=" << toUtf8(record.name) << "\nstatus=" << s.dwServiceType << ' '
        << s.dwCurrentState << ' ' << s.dwControlsAccepted << ' ' << s.dwWin32ExitCode << ' '
        << s.dwServiceSpecificExitCode << ' ' << s.dwCheckPoint << ' ' << s.dwWaitHint
        << "\nprocess=" << record.pid << ' ' << record.startTime
        << "\ndispatcher=" << (record.dispatcher ? 1 : 0) << '\n';
    for (const std::u16string &argument : record.arguments)
        out << "argument=" << hexOf(argument) << '\n';
    for (const NotifyRegistration &registration : record.registrations)
        out << "notify=" << registration.id << ' ' << guidText(registration.interfaceClass) << '\n';
    return out.str();
}

/* A record that does not parse reads as far as it does; the rest keeps its defaults. */
StatusRecord parse(std::istream &in)
{
    StatusRecord record;
    std::string line;
    while (std::getline(in, line)) {
        const size_t equals = line.find('=');
        // Lines without '=' are skipped and unknown keys are ignored, so a record with extra lines
        // still reads.
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        std::istringstream value(line.substr(equals + 1));
        SERVICE_STATUS &s = record.status;
        if (key == "name") {
            // The name is taken raw: everything after the first '='.
            record.name = toUtf16(value.str());
        } else if (key == "status") {
            value >> s.dwServiceType >> s.dwCurrentState >> s.dwControlsAccepted
                >> s.dwWin32ExitCode >> s.dwServiceSpecificExitCode >> s.dwCheckPoint
                >> s.dwWaitHint;
        } else if (key == "process") {
            value >> record.pid >> record.startTime;
        } else if (key == "dispatcher") {
            // Only exactly "1" means a serving dispatcher; anything else reads as false.
            record.dispatcher = value.str() == "1";
        } else if (key == "argument") {
            std::u16string argument;
            if (fromHex(value.str(), argument))
                record.arguments.push_back(std::move(argument));
        } else if (key == "notify") {
            NotifyRegistration registration {};
            std::string guid;
            value >> registration.id >> guid;
            // A registration whose class does not parse as a GUID is dropped.
            if (SUCCEEDED(CLSIDFromString(toUtf16(guid).c_str(), &registration.interfaceClass)))
                record.registrations.push_back(registration);
        }
    }
    return record;
}

StatusRecord readFile(const fs::path &path)
{
    std::ifstream in(path);
    // A missing or unreadable file yields the default record: stopped, with no process and an
    // empty name.
    return in ? parse(in) : StatusRecord {};
}

} // namespace

void StatusRecord::stop(DWORD win32ExitCode)
{
    // The name and the service type stay; everything tied to the running process is cleared, so a
    // later start writes a fresh pid, arguments and registrations.
    status.dwCurrentState = SERVICE_STOPPED;
    status.dwControlsAccepted = 0;
    status.dwWin32ExitCode = win32ExitCode;
    status.dwServiceSpecificExitCode = 0;
    status.dwCheckPoint = 0;
    status.dwWaitHint = 0;
    pid = 0;
    startTime = 0;
    dispatcher = false;
    arguments.clear();
    registrations.clear();
}

StatusLock::StatusLock()
{
    // The folder is made first so the lock file can be created in it when a world is used for the
    // first time.
    makeOwnerOnlyFolder(servicesDir());
    const fs::path path = servicesDir() / ".lock";
    UniqueFd fd = openOwnerOnly(path, O_RDWR | O_CREAT);
    if (!fd) {
        PLOG(ServiceStatus, Error) << "cannot open " << path << ": " << std::strerror(errno);
        return;
    }
    int result;
    // flock blocks until every other holder, in any process, lets go; a wait cut short by a signal
    // is retried and not taken as a failure.
    do
        result = ::flock(fd.get(), LOCK_EX);
    while (result != 0 && errno == EINTR);
    // On failure fd_ stays empty and held() answers false; DeleteService, for one, then fails
    // instead of working without the lock.
    if (result != 0) {
        PLOG(ServiceStatus, Error) << "cannot lock " << path << ": " << std::strerror(errno);
        return;
    }
    // The flock lasts as long as this descriptor stays open in fd_.
    fd_ = std::move(fd);
}

fs::path controlSocketPath(std::u16string_view name)
{
    return servicesDir() / (fileKey(name) + ".sock");
}

fs::path outputPath(std::u16string_view name)
{
    // Uses the same lower-case key as the record, so the output file of Loner is loner.out.
    return servicesDir() / (fileKey(name) + ".out");
}

StatusRecord readStatus(std::u16string_view name)
{
    StatusRecord record = readFile(statusPath(name));
    // A missing record has no name, so the asked name is used; a stored name keeps the case the
    // service was started with.
    if (record.name.empty())
        record.name = name;
    return record;
}

bool writeStatus(const StatusRecord &record)
{
    const fs::path path = statusPath(record.name);
    // The record is written whole to a side file and then renamed over the old one, so a reader
    // sees either the old record or the new one, never part of one.
    const fs::path temporary = path.string() + ".new";
    {
        // The inner block closes the descriptor before the rename.
        const UniqueFd out = openOwnerOnly(temporary, O_WRONLY | O_CREAT | O_TRUNC);
        const std::string text = serialise(record);
        // A short write counts as a failure, and the old record stays in place.
        if (!out
            || ::write(out.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            PLOG(ServiceStatus, Error) << "cannot write " << temporary;
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) {
        PLOG(ServiceStatus, Error) << "cannot rename " << temporary << ": " << ec.message();
        return false;
    }
    return true;
}

StatusRecord settledStatus(std::u16string_view name)
{
    StatusRecord record = readStatus(name);
    // Only a record that claims the service is active is checked: with no pid, or with no live
    // process matching both the pid and the recorded start time, the service is taken as ended.
    if (record.status.dwCurrentState != SERVICE_STOPPED
        && !(record.pid > 0 && kernel::processAlive(record.pid, record.startTime))) {
        PLOG(ServiceStatus, Info) << "service " << toUtf8(name) << " ended without stopping";
        record.stop(ERROR_PROCESS_ABORTED);
        std::error_code ec;
        // The dead process's control socket is removed so no sender tries to reach it.
        fs::remove(controlSocketPath(name), ec);
        writeStatus(record);
    }
    ServiceConfig config;
    // Runs after the stop above, so a flagged service whose process just died is deleted in the
    // same call; the record answered still describes it as stopped.
    if (record.status.dwCurrentState == SERVICE_STOPPED
        && readServiceConfig(name, config) == ERROR_SUCCESS && config.deleteFlag)
        deleteStoppedService(name);
    return record;
}

void deleteStoppedService(std::u16string_view name)
{
    // Errors are ignored, so a record or socket that is already gone is not a failure. The output
    // file is left in place.
    deleteServiceKey(name);
    std::error_code ec;
    fs::remove(statusPath(name), ec);
    fs::remove(controlSocketPath(name), ec);
}

std::vector<StatusRecord> allStatus()
{
    std::vector<StatusRecord> records;
    std::error_code ec;
    // A missing services folder sets ec and yields no entries, so the answer is empty and no
    // exception is thrown.
    for (const fs::directory_entry &entry : fs::directory_iterator(servicesDir(), ec))
        if (entry.path().extension() == kSuffix) {
            StatusRecord record = readFile(entry.path());
            // A file that cannot be read has no name and is skipped.
            if (!record.name.empty())
                records.push_back(std::move(record));
        }
    return records;
}

} // namespace platform::service
