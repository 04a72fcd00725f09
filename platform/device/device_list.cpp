/*
 * The present-device list: one file per device in run/devices, read back as a sorted
 * snapshot that leaves out entries of dead owners and removes their files.
 */
#include "platform/device/device_list.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <utility>

#include <sys/file.h>
#include <sys/stat.h>

#include "platform/base/log.h"
#include "platform/base/owner_only.h"
#include "platform/base/unique_handle.h"
#include "platform/device/setupapi.h"
#include "platform/kernel/shared_segment.h"
#include "platform/service/dbt.h"
#include "platform/service/service_events.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

PLATFORM_LOG_CATEGORY(DeviceList, "Platform.DeviceList")

namespace platform::device {

namespace {

namespace fs = std::filesystem;

constexpr const char *kInterfaceClass = "{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
constexpr const char *kSetupClass = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

// Builds the folder path fresh from the world's run directory on each call, so every caller sees
// the same run/devices folder.
fs::path devicesDir()
{
    return world::runDir() / "devices";
}

/* Role: holds the list's lock of the world (an flock of run/devices/.lock) for its life,
 * so that a file's replacement and the removal of what a dead owner left never cross. */
class ListLock
{
public:
    // Creates the folder owner-only if needed, then opens or creates ".lock" in it. The lock stays
    // held until fd_ closes when the ListLock is destroyed.
    ListLock()
    {
        const fs::path dir = devicesDir();
        if (!makeOwnerOnlyFolder(dir)) {
            PLOG(DeviceList, Error) << "cannot create " << dir.string();
        }
        fd_ = openOwnerOnly(dir / ".lock", O_RDWR | O_CREAT | O_NOFOLLOW);
        // flock is retried only when a signal interrupts it; an empty fd_ skips locking entirely.
        while (fd_ && ::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) { }
    }

private:
    // Closing this descriptor on destruction releases the flock.
    UniqueFd fd_;
};

// An instance becomes a file name, so it must be non-empty and built only from letters, digits and
// "&_.-", with no slash. A leading dot is refused, which keeps ".lock" and the ".<instance>.tmp."
// temporaries from ever being read as instances. Example: "ABC&0" passes, ".x" fails.
bool validInstance(const std::string &instance)
{
    if (instance.empty() || instance.front() == '.')
        return false;
    return std::all_of(instance.begin(), instance.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '&' || c == '_' || c == '.' || c == '-';
    });
}

// Masks to 16 bits and pads to four digits, so 0x4A9 becomes "04a9", or "04A9" when upper is set.
std::string hex4(unsigned value, bool upper)
{
    char text[8];
    std::snprintf(text, sizeof(text), upper ? "%04X" : "%04x", value & 0xFFFFu);
    return text;
}

// Zero-pads to four digits, so 7 becomes "0007". Every caller keeps the value at 9999 or below, so
// it stays four digits wide.
std::string dec4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof(text), "%04u", value);
    return text;
}

/* How an entry's endpoint line names each kind. */
constexpr std::pair<EndpointKind, std::string_view> kEndpointPrefixes[] = {
    {EndpointKind::Fake, "fake:"},
    {EndpointKind::Simulator, "sim:"},
    {EndpointKind::InProcess, "inproc:"},
};

// Returns an empty view for a kind that has no row in kEndpointPrefixes.
std::string_view endpointPrefix(EndpointKind kind)
{
    for (const auto &[named, prefix] : kEndpointPrefixes) {
        if (named == kind)
            return prefix;
    }
    return {};
}

// Limits shared by writing and reading: up to 6 port levels, ports 1 to 127, controller 0 to 255,
// and a serial of up to 126 UTF-16 units.
constexpr size_t kMaxUsbDepth = 6;
constexpr unsigned kMaxUsbPort = 127;
constexpr unsigned kMaxUsbController = 255;
constexpr size_t kMaxSerialLength = 126;

// An empty port list passes and means the entry has no USB place.
bool validUsbPlace(const DeviceEntry &entry)
{
    return entry.usbController <= kMaxUsbController && entry.usbPorts.size() <= kMaxUsbDepth
        && std::all_of(entry.usbPorts.begin(), entry.usbPorts.end(),
                       [](uint8_t port) { return port >= 1 && port <= kMaxUsbPort; });
}

// Refusing characters below space keeps newlines out, since the entry file has one field per line.
bool validSerialNumber(const std::u16string &serial)
{
    return serial.size() <= kMaxSerialLength
        && std::none_of(serial.begin(), serial.end(), [](char16_t c) { return c < u' '; });
}

// Writes one "key=value" line per field; owner is "<pid> <start time>". The usb and serial lines
// are left out when empty, and parse reads a missing line as empty.
std::string serialise(const DeviceEntry &entry)
{
    std::ostringstream out;
    out << "vid=" << hex4(entry.vid, false) << "\npid=" << hex4(entry.pid, false)
        << "\ndriver=" << dec4(entry.driverIndex)
        << "\nendpoint=" << endpointPrefix(entry.endpointKind) << entry.endpoint
        << "\nowner=" << entry.ownerPid << ' ' << entry.ownerStart << '\n';
    if (!entry.usbPorts.empty())
        out << "usb=" << usbPlaceText(entry) << '\n';
    if (!entry.serialNumber.empty())
        out << "serial=" << toUtf8(entry.serialNumber) << '\n';
    return out.str();
}

// The text must be fully used by stoull and be at most max, so "04a9" in base 16 gives 1193 while
// "12x" fails. The exceptions stoull throws for no digits or out of range become false.
bool parseNumber(const std::string &text, int base, unsigned long long max,
                 unsigned long long &value)
{
    if (text.empty())
        return false;
    size_t used = 0;
    try {
        value = std::stoull(text, &used, base);
    } catch (const std::exception &) {
        return false;
    }
    return used == text.size() && value <= max;
}

/* Answers false for a file that is not a whole entry. */
bool parse(const std::string &instance, std::istream &in, DeviceEntry &entry)
{
    // A line without '=' rejects the whole file. A repeated key keeps its last value.
    std::map<std::string, std::string> fields;
    std::string line;
    while (std::getline(in, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            return false;
        fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    unsigned long long vid, pid, driver, ownerPid, ownerStart;
    // operator[] inserts an empty owner when the line is missing, and an empty owner has no space,
    // so the file is refused.
    const std::string &owner = fields["owner"];
    const size_t space = owner.find(' ');
    if (space == std::string::npos || !parseNumber(fields["vid"], 16, 0xFFFF, vid)
        || !parseNumber(fields["pid"], 16, 0xFFFF, pid)
        || !parseNumber(fields["driver"], 10, 9999, driver)
        || !parseNumber(owner.substr(0, space), 10, 0x7FFFFFFF, ownerPid)
        || !parseNumber(owner.substr(space + 1), 10, UINT64_MAX, ownerStart))
        return false;
    // The first table prefix the line starts with sets the kind, and the rest of the line becomes
    // the endpoint. A line matching no prefix is refused.
    const std::string &endpoint = fields["endpoint"];
    const auto named
        = std::find_if(std::begin(kEndpointPrefixes), std::end(kEndpointPrefixes),
                       [&](const auto &kind) { return endpoint.starts_with(kind.second); });
    if (named == std::end(kEndpointPrefixes))
        return false;
    entry.endpointKind = named->first;
    entry.endpoint = endpoint.substr(named->second.size());
    entry.vid = static_cast<uint16_t>(vid);
    entry.pid = static_cast<uint16_t>(pid);
    entry.instance = instance;
    entry.driverIndex = static_cast<unsigned>(driver);
    entry.ownerPid = static_cast<int>(ownerPid);
    entry.ownerStart = ownerStart;
    // The usb and serial lines are optional. A serial that is present but converts to empty is
    // refused, because serialise never writes an empty serial.
    if (fields.contains("usb") && !parseUsbPlace(fields["usb"], entry))
        return false;
    if (fields.contains("serial")) {
        entry.serialNumber = toUtf16(fields["serial"]);
        if (entry.serialNumber.empty() || !validSerialNumber(entry.serialNumber))
            return false;
    }
    return true;
}

// Registry of device-change callbacks. Ids start at 1, only increase, and are never reused.
struct Hooks {
    std::mutex mutex;
    int nextId = 1;
    std::map<int, DeviceChangeHook> hooks;
};

Hooks &hooks()
{
    // Allocated once and never freed, so the registry stays valid for calls made during static
    // destruction.
    static Hooks *instance = new Hooks;
    return *instance;
}

void runHooks(const DeviceEntry &entry, bool arrived)
{
    // Hooks are copied under the mutex and called outside it, so a hook may add or remove hooks
    // without deadlocking. A hook removed after the copy is taken can still run once.
    std::vector<DeviceChangeHook> copy;
    {
        std::lock_guard lock(hooks().mutex);
        for (const auto &[id, hook] : hooks().hooks)
            copy.push_back(hook);
    }
    for (const DeviceChangeHook &hook : copy)
        hook(entry, arrived);
}

// The instance comes from the file name without its extension, so "ABC.dev" gives "ABC".
bool readEntry(const fs::path &file, DeviceEntry &entry)
{
    std::ifstream in(file);
    return in && parse(file.stem().string(), in, entry);
}

const char kTemporaryMark[] = ".tmp.";

/* ".<instance>.tmp.<pid>.<serial>" of a plug whose process ended before the rename. */
bool temporaryOfEndedWriter(const std::string &name)
{
    // rfind finds the last ".tmp.", so an instance that itself contains ".tmp." still parses.
    // Example: ".X.tmp.123.4" gives writer "123.4" and pid 123.
    const size_t mark = name.rfind(kTemporaryMark);
    if (name.empty() || name.front() != '.' || mark == std::string::npos)
        return false;
    const std::string writer = name.substr(mark + sizeof(kTemporaryMark) - 1);
    unsigned long long pid = 0;
    // A start time of 0 is taken as no such process, so the writer has ended.
    return parseNumber(writer.substr(0, writer.find('.')), 10, 0x7FFFFFFF, pid)
        && kernel::processStartTime(static_cast<pid_t>(pid)) == 0;
}

/* Removes what ended owners left, each file looked at again under the list's lock: its
 * instance may have been plugged again meanwhile. Answers the entries it removed. */
std::vector<DeviceEntry> removeEnded(const std::vector<fs::path> &files)
{
    // Non-.dev files (temporaries) are removed without a second check. A .dev file is read again
    // and removed only if its owner is still not alive. An entry is reported only when fs::remove
    // actually deleted it, so the same removal is reported once even if another reader got there
    // first.
    std::vector<DeviceEntry> removed;
    const ListLock lock;
    for (const fs::path &file : files) {
        DeviceEntry entry;
        const bool isEntry = file.extension() == ".dev";
        const bool stillEnded = !isEntry
            || (readEntry(file, entry) && !kernel::processAlive(entry.ownerPid, entry.ownerStart));
        std::error_code error;
        if (stillEnded && fs::remove(file, error)) {
            PLOG(DeviceList, Debug) << "removed " << file.string() << " of an ended process";
            if (isEntry)
                removed.push_back(std::move(entry));
        }
    }
    return removed;
}

/* What plug and play sends when a device goes: its owner can't any more. */
void sendRemoval(const DeviceEntry &entry)
{
    PLOG(DeviceList, Info) << "device " << entry.instance << " went with its owner "
                           << entry.ownerPid;
    // Broadcasts the interface path that arrival listeners would know the device by.
    service::broadcastDeviceInterfaceEvent(DBT_DEVICEREMOVECOMPLETE, GUID_DEVINTERFACE_IMAGE,
                                           interfacePath(entry));
}

} // namespace

// Controller, colon, then ports joined by dots: controller 2 with ports 1,4,3 gives "2:1.4.3".
// Empty when there are no ports.
std::string usbPlaceText(const DeviceEntry &entry)
{
    if (entry.usbPorts.empty())
        return "";
    std::string text = std::to_string(entry.usbController) + ':';
    for (size_t i = 0; i < entry.usbPorts.size(); ++i)
        text += (i ? "." : "") + std::to_string(entry.usbPorts[i]);
    return text;
}

// Parses into a scratch entry, so the caller's entry is unchanged when the text is refused. Text
// is refused for a missing colon, a controller above 255, an empty or zero port, a port above 127,
// more than 6 ports, or no ports.
bool parseUsbPlace(std::string_view text, DeviceEntry &entry)
{
    const size_t colon = text.find(':');
    unsigned long long value;
    if (colon == std::string::npos
        || !parseNumber(std::string(text.substr(0, colon)), 10, kMaxUsbController, value))
        return false;
    DeviceEntry place;
    place.usbController = static_cast<unsigned>(value);
    std::istringstream ports {std::string(text.substr(colon + 1))};
    for (std::string port; std::getline(ports, port, '.');) {
        if (place.usbPorts.size() == kMaxUsbDepth || !parseNumber(port, 10, kMaxUsbPort, value)
            || value == 0)
            return false;
        place.usbPorts.push_back(static_cast<uint8_t>(value));
    }
    if (place.usbPorts.empty())
        return false;
    entry.usbController = place.usbController;
    entry.usbPorts = std::move(place.usbPorts);
    return true;
}

std::u16string interfacePath(const DeviceEntry &entry)
{
    return toUtf16("\\\\?\\usb#vid_" + hex4(entry.vid, false) + "&pid_" + hex4(entry.pid, false)
                   + "#" + entry.instance + "#" + kInterfaceClass);
}

// Same numbers in upper case, e.g. "USB\VID_04A9&PID_1234\ABC".
std::u16string instanceId(const DeviceEntry &entry)
{
    return toUtf16("USB\\VID_" + hex4(entry.vid, true) + "&PID_" + hex4(entry.pid, true) + "\\"
                   + entry.instance);
}

// Ends in the four-digit driver index, e.g. "\0007".
std::u16string driverKeyPath(const DeviceEntry &entry)
{
    return toUtf16(std::string("SYSTEM\\CurrentControlSet\\Control\\Class\\") + kSetupClass + "\\"
                   + dec4(entry.driverIndex));
}

// The entry is stamped with this process's pid and start time, which readers use to tell whether
// the owner is still alive. The file is written under a temporary name and then renamed over
// "<instance>.dev" while holding the list lock. Readers, who read without the lock, therefore see
// the old file or the whole new one, never a partial one. Hooks run while the lock is still held.
bool plug(DeviceEntry entry)
{
    if (!validInstance(entry.instance) || entry.driverIndex > 9999 || !validUsbPlace(entry)
        || !validSerialNumber(entry.serialNumber)) {
        PLOG(DeviceList, Warn) << "refused to plug device instance '" << entry.instance << "'";
        return false;
    }
    entry.ownerPid = static_cast<int>(getpid());
    entry.ownerStart = kernel::ownStartTime();
    std::error_code error;
    const ListLock lock;
    const fs::path dir = devicesDir();
    const fs::path target = dir / (entry.instance + ".dev");
    /* A temporary name of its own per call, so concurrent plugs never share one. */
    static std::atomic<unsigned> serial {0};
    const fs::path temporary = dir
        / ("." + entry.instance + ".tmp." + std::to_string(getpid()) + "."
           + std::to_string(serial++));
    {
        // O_EXCL makes the open fail instead of reusing a leftover file of the same name.
        const UniqueFd out = openOwnerOnly(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
        const std::string text = serialise(entry);
        // A short write counts as a failure.
        if (!out
            || ::write(out.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            PLOG(DeviceList, Error) << "cannot write " << temporary.string();
            fs::remove(temporary, error);
            return false;
        }
    }
    fs::rename(temporary, target, error);
    if (error) {
        PLOG(DeviceList, Error) << "cannot rename " << temporary.string() << ": "
                                << error.message();
        fs::remove(temporary, error);
        return false;
    }
    runHooks(entry, true);
    return true;
}

// The file is removed whether or not its owner lives. The call answers true and runs hooks only
// when the entry was readable and its owner was still alive. A dead owner's file goes silently,
// without sendRemoval, and hooks run after the lock is released.
bool unplug(const std::string &instance)
{
    if (!validInstance(instance))
        return false;
    const fs::path file = devicesDir() / (instance + ".dev");
    DeviceEntry entry;
    bool present = false;
    {
        const ListLock lock;
        present = readEntry(file, entry) && kernel::processAlive(entry.ownerPid, entry.ownerStart);
        std::error_code error;
        fs::remove(file, error);
    }
    if (!present)
        return false;
    runHooks(entry, false);
    return true;
}

// Reads without the list lock and relies on plug's rename. A directory error, including a missing
// folder, ends the loop with what was read so far. Malformed files are skipped but never removed.
std::vector<DeviceEntry> presentDevices()
{
    std::vector<DeviceEntry> entries;
    std::vector<fs::path> ended;
    std::error_code error;
    for (fs::directory_iterator it(devicesDir(), error), end; !error && it != end;
         it.increment(error)) {
        const fs::path &file = it->path();
        // Temporaries of writers that have ended are gathered for removal, alongside entries whose
        // owners have ended.
        if (temporaryOfEndedWriter(file.filename().string())) {
            ended.push_back(file);
            continue;
        }
        if (file.extension() != ".dev" || !validInstance(file.stem().string()))
            continue;
        DeviceEntry entry;
        if (!readEntry(file, entry)) {
            PLOG(DeviceList, Warn) << "ignoring malformed device entry " << file.string();
            continue;
        }
        if (kernel::processAlive(entry.ownerPid, entry.ownerStart))
            entries.push_back(std::move(entry));
        else
            ended.push_back(file);
    }
    // All ended files are removed in one pass under a single lock, and a removal event is
    // broadcast for each entry actually deleted.
    if (!ended.empty()) {
        for (const DeviceEntry &entry : removeEnded(ended))
            sendRemoval(entry);
    }
    // Sorted by instance in byte order, so "B" comes before "a".
    std::sort(entries.begin(), entries.end(),
              [](const DeviceEntry &a, const DeviceEntry &b) { return a.instance < b.instance; });
    return entries;
}

// The returned id is what removeDeviceChangeHook takes.
int addDeviceChangeHook(DeviceChangeHook hook)
{
    std::lock_guard lock(hooks().mutex);
    const int id = hooks().nextId++;
    hooks().hooks.emplace(id, std::move(hook));
    return id;
}

void removeDeviceChangeHook(int id)
{
    std::lock_guard lock(hooks().mutex);
    // An unknown or already removed id is a no-op.
    hooks().hooks.erase(id);
}

} // namespace platform::device
