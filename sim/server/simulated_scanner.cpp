/*
 * A simulated scanner's plugging: its server, the device key and the present-device entry.
 */
#include "sim/server/simulated_scanner.h"

#include <algorithm>
#include <set>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/winerror.h"
#include "platform/device/setupapi.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"
#include "platform/service/dbt.h"
#include "platform/service/service_events.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "sim/server/scanner_identity.h"

// Every log line of this file goes under the Sim.Scanner category.
PLATFORM_LOG_CATEGORY(SimScanner, "Sim.Scanner")

namespace sim {

namespace {

using platform::device::DeviceEntry;

// These are the installation values installKey writes when a key lacks them; kFriendlyName is also
// the base that freeFriendlyName numbers.
constexpr std::u16string_view kFriendlyName = u"Damsur Orbit Scanner";
constexpr std::u16string_view kVendor = u"Damsur";
constexpr std::u16string_view kHalModel = u"PQMT";
/* The root port of the hub that scanners without a place of their own sit on. */
constexpr uint8_t kDefaultHubPort = 1;

/* The image class key: the driver key path of any index without its last part. */
std::u16string classKeyPath()
{
    // A default entry's driver key path, cut at its last backslash, leaves the class key, so this
    // path and the index names always follow driverKeyPath's own layout.
    std::u16string path = platform::device::driverKeyPath(DeviceEntry {});
    return path.substr(0, path.rfind(u'\\'));
}

// Only the last part of the path is kept, so the subkey name has whatever form driverKeyPath gives
// that index.
std::u16string indexName(unsigned index)
{
    DeviceEntry entry;
    entry.driverIndex = index;
    const std::u16string path = platform::device::driverKeyPath(entry);
    return path.substr(path.rfind(u'\\') + 1);
}

// The first call only learns the size in bytes, terminator included; the second fills a buffer of
// that many char16_t. Any failure leaves value untouched and returns false.
bool readString(HKEY key, const char16_t *name, std::u16string &value)
{
    DWORD size = 0;
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return false;
    std::u16string text(size / sizeof(char16_t), u'\0');
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, text.data(), &size)
        != ERROR_SUCCESS)
        return false;
    // The stored value may end in one or more nulls, so the text is cut at the first one.
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    value = std::move(text);
    return true;
}

bool writeString(HKEY key, const char16_t *name, std::u16string_view value)
{
    const std::u16string text(value);
    // REG_SZ data is sized to include the terminating null, hence size + 1 characters.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)))
        == ERROR_SUCCESS;
}

/* The names of the class key's subkeys that are driver keys (four digits). */
std::vector<std::u16string> driverKeys(HKEY classKey)
{
    std::vector<std::u16string> names;
    // Enumeration stops at the first index RegEnumKeyExW does not answer with success, which is
    // normally the end of the subkeys.
    for (DWORD index = 0;; ++index) {
        char16_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(classKey, index, name, &length, nullptr, nullptr, nullptr, nullptr)
            != ERROR_SUCCESS)
            break;
        const std::u16string_view text(name, length);
        // Only names of exactly four decimal digits count: "0007" is kept, while "Properties" or
        // "12345" is skipped.
        if (text.size() == 4 && std::all_of(text.begin(), text.end(), [](char16_t c) {
                return c >= u'0' && c <= u'9';
            }))
            names.emplace_back(text);
    }
    return names;
}

/* "Damsur Orbit Scanner", then " #2", " #3" ...: the first not taken by another key. */
std::u16string freeFriendlyName(HKEY classKey, const std::u16string &ownKey)
{
    std::set<std::u16string> taken;
    for (const std::u16string &name : driverKeys(classKey)) {
        platform::UniqueHkey key;
        HKEY opened = nullptr;
        std::u16string friendly;
        // The caller's own key is skipped, as are keys that cannot be opened. Names are compared
        // in ASCII lower case, so "DAMSUR ORBIT SCANNER" also takes the plain name.
        if (name == ownKey
            || RegOpenKeyExW(classKey, name.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
            continue;
        key.reset(opened);
        if (readString(key.get(), u"FriendlyName", friendly))
            taken.insert(platform::lowerAscii(friendly));
    }
    // If the plain name and " #2" are taken, n=1 and n=2 are passed over and " #3" is returned.
    // The set is finite, so the loop ends.
    for (unsigned n = 1;; ++n) {
        std::u16string candidate(kFriendlyName);
        if (n > 1)
            candidate += u" #" + platform::toUtf16(std::to_string(n));
        if (!taken.contains(platform::lowerAscii(candidate)))
            return candidate;
    }
}

} // namespace

SimulatedScanner::Server SimulatedScanner::makeServer(UsbFunction &function,
                                                      const std::string &name, Serving serving)
{
    // The in-process server is known by the bare name, and the socket server by
    // <runDir>/sim/<name>.sock.
    if (serving == Serving::InProcess)
        return Server(std::in_place_type<platform::device::InProcessServer>, function, name);
    return Server(std::in_place_type<UsbSocketServer>, function,
                  platform::world::runDir() / "sim" / (name + ".sock"));
}

template<typename Call> decltype(auto) SimulatedScanner::onServer(Call call)
{
    /* Not std::visit: the variant is never valueless, and the destructor must not throw. */
    if (auto *socket = std::get_if<UsbSocketServer>(&server_))
        return call(*socket);
    return call(*std::get_if<platform::device::InProcessServer>(&server_));
}

// link_ is declared before server_, so it exists first. The instance is "SIM&" plus the name, and
// plug strips those four characters again before validating the name.
SimulatedScanner::SimulatedScanner(UsbFunction &function, std::string name, Serving serving)
    : link_(std::make_shared<Link>()), server_(makeServer(function, name, serving))
{
    entry_.vid = kScannerVendorId;
    entry_.pid = kScannerProductId;
    entry_.instance = "SIM&" + name;
    if (serving == Serving::InProcess) {
        entry_.endpointKind = platform::device::EndpointKind::InProcess;
        entry_.endpoint = name;
    } else {
        entry_.endpointKind = platform::device::EndpointKind::Simulator;
        // socketPath reads server_, which the initializer list has already built as a socket
        // server on this branch.
        entry_.endpoint = socketPath().string();
    }
    entry_.serialNumber = platform::toUtf16("SIM-" + name);
    // The link points at the scanner before the listener is registered, so the first presence call
    // can reach it.
    link_->scanner = this;
    /* The listener may be running on another thread while the scanner goes, so it reaches
     * the scanner only through the link, under its lock. */
    function.setPresenceListener([link = link_](bool present) {
        std::lock_guard lock(link->mutex);
        if (!link->scanner)
            return;
        if (present)
            link->scanner->plug();
        else
            link->scanner->unplug();
    });
}

SimulatedScanner::~SimulatedScanner()
{
    {
        // Taking the link's lock waits for a listener call already in progress. Once scanner is
        // null, later calls do nothing, and only then is it safe to unplug and stop the server.
        std::lock_guard lock(link_->mutex);
        link_->scanner = nullptr;
    }
    unplug();
    onServer([](auto &server) { server.stop(); });
}

bool SimulatedScanner::validName(std::string_view name)
{
    /* It names files of the world and a field of the interface path: nothing that could
     * reach another folder or end the field. */
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-';
    });
}

void SimulatedScanner::setUsbPlace(unsigned controller, std::vector<uint8_t> ports)
{
    std::lock_guard lock(mutex_);
    entry_.usbController = controller;
    entry_.usbPorts = std::move(ports);
}

void SimulatedScanner::setSerialNumber(std::u16string serial)
{
    std::lock_guard lock(mutex_);
    entry_.serialNumber = std::move(serial);
}

// Runs under mutex_, called from plug. Ports that were given, or chosen at an earlier plug, are
// kept. For example, if other devices sit at controller 0 on ports {1,1} and {1,2}, this scanner
// takes {1,3}.
void SimulatedScanner::chooseUsbPlace()
{
    if (!entry_.usbPorts.empty())
        return;
    std::set<uint8_t> taken;
    for (const DeviceEntry &other : platform::device::presentDevices()) {
        if (other.instance != entry_.instance && other.usbController == 0
            && other.usbPorts.size() == 2 && other.usbPorts[0] == kDefaultHubPort)
            taken.insert(other.usbPorts[1]);
    }
    uint8_t port = 1;
    while (taken.contains(port))
        ++port;
    entry_.usbController = 0;
    entry_.usbPorts = {kDefaultHubPort, port};
}

bool SimulatedScanner::plug()
{
    std::lock_guard lock(mutex_);
    if (plugged_)
        return true;
    if (!validName(entry_.instance.substr(4))) {
        PLOG(SimScanner, Error) << "invalid scanner name in " << entry_.instance;
        return false;
    }
    // The server is started only once. serving_ stays true across replugs, while a failed start
    // leaves it false so the next plug tries again.
    if (!serving_ && !(serving_ = onServer([](auto &server) { return server.start(); })))
        return false;
    // The key comes before the entry because installKey sets entry_.driverIndex, which the
    // present-device entry carries.
    if (!installKey())
        return false;
    chooseUsbPlace();
    // The server is marked present before the entry is added and arrival is broadcast.
    onServer([](auto &server) { server.setPresent(true); });
    plugged_ = platform::device::plug(entry_);
    // Arrival is sent only when the entry was actually added.
    if (plugged_)
        platform::service::broadcastDeviceInterfaceEvent(DBT_DEVICEARRIVAL, GUID_DEVINTERFACE_IMAGE,
                                                         platform::device::interfacePath(entry_));
    return plugged_;
}

void SimulatedScanner::unplug()
{
    std::lock_guard lock(mutex_);
    if (!plugged_)
        return;
    // Connections are closed first, then the entry is removed, then removal is broadcast, all
    // while mutex_ is held.
    onServer([](auto &server) { server.setPresent(false); });
    platform::device::unplug(entry_.instance);
    plugged_ = false;
    platform::service::broadcastDeviceInterfaceEvent(
        DBT_DEVICEREMOVECOMPLETE, GUID_DEVINTERFACE_IMAGE, platform::device::interfacePath(entry_));
}

bool SimulatedScanner::plugged() const
{
    std::lock_guard lock(mutex_);
    return plugged_;
}

DeviceEntry SimulatedScanner::entry() const
{
    std::lock_guard lock(mutex_);
    return entry_;
}

std::u16string SimulatedScanner::interfacePath() const
{
    std::lock_guard lock(mutex_);
    return platform::device::interfacePath(entry_);
}

/* Finds or makes the device key and fills in what it lacks; sets entry_.driverIndex. */
bool SimulatedScanner::installKey()
{
    // The path depends only on the instance, which stays fixed, so a replug finds the same key.
    const std::u16string path = platform::device::interfacePath(entry_);
    HKEY opened = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, classKeyPath().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &opened, nullptr)
        != ERROR_SUCCESS) {
        PLOG(SimScanner, Error) << "cannot open the image class key";
        return false;
    }
    const platform::UniqueHkey classKey(opened);

    platform::UniqueHkey key;
    std::u16string keyName;
    // An existing key is looked for first, matching SymbolicName case-insensitively, and the first
    // match wins.
    for (const std::u16string &name : driverKeys(classKey.get())) {
        std::u16string symbolic;
        if (RegOpenKeyExW(classKey.get(), name.c_str(), 0, KEY_ALL_ACCESS, &opened)
            != ERROR_SUCCESS)
            continue;
        platform::UniqueHkey candidate(opened);
        if (readString(candidate.get(), u"SymbolicName", symbolic)
            && platform::equalsNoCase<char16_t>(symbolic, path)) {
            key = std::move(candidate);
            keyName = name;
            break;
        }
    }
    /* Creating claims the number atomically, so two scanners plugging at once differ. */
    for (unsigned index = 0; !key && index <= 9999; ++index) {
        DWORD disposition = 0;
        const std::u16string name = indexName(index);
        if (RegCreateKeyExW(classKey.get(), name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &opened, &disposition)
            != ERROR_SUCCESS)
            break;
        platform::UniqueHkey candidate(opened);
        if (disposition == REG_CREATED_NEW_KEY
            && writeString(candidate.get(), u"SymbolicName", path)) {
            key = std::move(candidate);
            keyName = name;
        }
    }
    if (!key) {
        PLOG(SimScanner, Error) << "no device key for " << entry_.instance;
        return false;
    }
    // The driver index is the key name read as a number, so "0007" gives 7.
    entry_.driverIndex = static_cast<unsigned>(std::stoul(platform::toUtf8(keyName)));

    const std::u16string instanceId = platform::device::instanceId(entry_);
    const std::pair<const char16_t *, std::u16string_view> values[] = {
        {u"SymbolicName", path},
        {u"DeviceInstanceID", instanceId},
        {u"Vendor", kVendor},
        {u"HAL_MODEL", kHalModel},
    };
    std::u16string existing;
    // Each value is written only when it cannot be read, so values already in the key survive.
    for (const auto &[name, value] : values) {
        if (!readString(key.get(), name, existing) && !writeString(key.get(), name, value))
            return false;
    }
    // FriendlyName is handled apart from the others because choosing a free name means scanning
    // the other keys. That scan runs only when this key has no FriendlyName.
    if (!readString(key.get(), u"FriendlyName", existing)
        && !writeString(key.get(), u"FriendlyName", freeFriendlyName(classKey.get(), keyName)))
        return false;
    return true;
}

} // namespace sim
