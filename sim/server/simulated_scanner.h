/*
 * A simulated scanner in the world: serves a sim::UsbFunction on its socket, or in process,
 * and makes it a present device, as plugging the scanner in would.
 *
 * Decisions:
 * - Served on its socket, the scanner is open to every process of the world; served in
 *   process (platform/device/in_process_server.h), to the device files of this process only,
 *   which reach the function without a socket or a thread between them. Everything below
 *   holds for both, the socket aside.
 * - A scanner has a name (letters, digits, '-' and '_'). Its device instance is "SIM&<name>",
 *   so its interface path stays the same across replug; its socket is run/sim/<name>.sock.
 * - Plugging installs the device key under the image class key, as the device installer
 *   would: the key whose SymbolicName is this device's interface path, else the first free
 *   NNNN. Each installation value is written only when missing, so edits a test or a person
 *   made survive a replug: SymbolicName, FriendlyName ("Damsur Orbit Scanner", or
 *   "Damsur Orbit Scanner #2", "#3" ... when other keys of the class already carry the name),
 *   DeviceInstanceID, Vendor and HAL_MODEL.
 * - The entry carries the scanner's USB place and serial number (platform/usb builds the
 *   hub tree from them). Unless given, the place is the first free port of the hub on port 1
 *   of host controller 0, chosen at the first plug and kept across replugs (scanners that
 *   plug at the same moment should be given places); the serial number is "SIM-" and the
 *   name, and an empty one reports none.
 * - Plugging and unplugging send device arrival and removal (with the interface path) to the
 *   services registered for the image interface class.
 * - The function's presence listener unplugs (false) and plugs again (true). Unplugging first
 *   closes every connection (transfers in flight end with ERROR_DEVICE_NOT_CONNECTED) and
 *   refuses new ones, then removes the present-device entry; the key stays.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/device/device_list.h"
#include "platform/device/in_process_server.h"

#include "sim/server/usb_socket_server.h"
#include "sim/usb/usb_function.h"

namespace sim {

/* How device files reach the scanner's function. */
enum class Serving { Socket, InProcess };

/* Role: one simulated scanner's place in the world. Borrows the function, which must outlive
 * it, and owns its server. Thread-safe: plug and unplug may come from any thread,
 * the function's presence listener included. The destructor waits for a listener call in
 * progress, detaches the listener, unplugs and stops the server; never from inside a call
 * of the function. */
class SimulatedScanner
{
public:
    SimulatedScanner(UsbFunction &function, std::string name, Serving serving = Serving::Socket);
    ~SimulatedScanner();
    SimulatedScanner(const SimulatedScanner &) = delete;
    SimulatedScanner &operator=(const SimulatedScanner &) = delete;

    /* A name is one or more letters, digits, '-' and '_'. */
    static bool validName(std::string_view name);

    /* Take effect at the next plug. */
    void setUsbPlace(unsigned controller, std::vector<uint8_t> ports);
    void setSerialNumber(std::u16string serial);

    /* Serves (on first use), installs the key and adds the present-device entry; true when
     * plugged, false (logged) when the name, socket, key or entry could not be made. */
    bool plug();
    /* Closes the connections and removes the entry; nothing when not plugged. */
    void unplug();
    bool plugged() const;

    /* The device as the present-device list holds it (driver index known once plugged). */
    platform::device::DeviceEntry entry() const;
    std::u16string interfacePath() const;
    /* Served on the socket only. */
    const std::filesystem::path &socketPath() const
    {
        return std::get<UsbSocketServer>(server_).path();
    }

private:
    /* What the function's listener reaches: null once the scanner is going. */
    struct Link {
        std::mutex mutex;
        SimulatedScanner *scanner = nullptr;
    };

    using Server = std::variant<UsbSocketServer, platform::device::InProcessServer>;

    static Server makeServer(UsbFunction &function, const std::string &name, Serving serving);
    /* Runs call on the server, whichever it is. */
    template<typename Call> decltype(auto) onServer(Call call);
    bool installKey();
    void chooseUsbPlace();

    const std::shared_ptr<Link> link_;
    Server server_;
    mutable std::mutex mutex_; /* guards everything below */
    platform::device::DeviceEntry entry_;
    bool serving_ = false;
    bool plugged_ = false;
};

} // namespace sim
