/*
 * The transport side of a simulated device: serves a sim::UsbFunction to device files over a
 * Unix socket, one connection per open device file (wire format in
 * platform/device/usb_socket_protocol.h).
 *
 * Decisions:
 * - The socket is made as unix_listener.h makes them (mode 0600, a live server on the path
 *   makes start() fail).
 * - Requests map one to one onto the function: Open to connect(), each transfer to submit()
 *   under the client's transfer id, Cancel to cancel(), the end of the connection to
 *   disconnect(). A client that breaks the format is disconnected.
 * - Requests are taken in batches of what has arrived; a transfer (not a pipe reset)
 *   cancelled within its own batch is withdrawn before the function sees it and completes
 *   aborted (a stopped device that runs again does not carry out what its client gave up on
 *   meanwhile).
 * - A request whose train the client cut short (a cancelled write whose bytes were on their
 *   way) never reaches the function and completes aborted.
 * - An in transfer's answer is cut to the room the client gave, so a function that delivers
 *   too much cannot overrun a client buffer.
 * - The answers the function says it expects to give next go ahead into the connection's
 *   ring while its client copies out the last one; the answer then only says where they are.
 * - While not present (setPresent(false)), opens are refused with ERROR_FILE_NOT_FOUND and
 *   every connection is closed: its device file sees the transfers in flight, and every
 *   later one, end with ERROR_DEVICE_NOT_CONNECTED, as when a device is pulled out.
 */
#pragma once

#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/unique_handle.h"
#include "platform/device/usb_socket_protocol.h"

#include "sim/usb/usb_function.h"

namespace sim {

/* Role: the socket server of one device. Borrows the function, which must outlive it.
 * Thread-safe: start/stop/setPresent from any thread (setPresent also from the function's
 * own threads, inside its calls); one accepting thread plus one thread per connection;
 * completions are written from whatever thread the function completes on, under each
 * connection's send lock. */
class UsbSocketServer
{
public:
    UsbSocketServer(UsbFunction &function, std::filesystem::path socketPath);
    ~UsbSocketServer();
    UsbSocketServer(const UsbSocketServer &) = delete;
    UsbSocketServer &operator=(const UsbSocketServer &) = delete;

    /* Makes the socket and starts serving; false (logged) when the socket cannot be made or
     * another server answers on it. */
    bool start();
    /* Closes every connection, joins the threads and removes the socket file. */
    void stop();

    void setPresent(bool present);

    const std::filesystem::path &path() const { return path_; }

private:
    struct Connection;
    struct AheadTargets;
    struct Worker {
        std::shared_ptr<Connection> connection;
        std::thread thread;
    };

    struct Incoming;

    void acceptLoop();
    void serve(const std::shared_ptr<Connection> &connection);
    enum class SocketNews;
    static SocketNews awaitSocket(Connection &connection);
    static bool nextFirst(Connection &connection, platform::device::usbsock::MessageHeader &header,
                          bool &mailed, ssize_t &got);
    static bool receive(Connection &connection, Incoming &request);
    static bool receiveBatch(Connection &connection, std::vector<Incoming> &batch);
    static void withdrawCancelled(Connection &connection, std::vector<Incoming> &batch);
    bool handle(const std::shared_ptr<Connection> &connection, Incoming &incoming);
    void reapFinished();

    UsbFunction &function_;
    const std::filesystem::path path_;
    const std::shared_ptr<AheadTargets> aheadTargets_;
    platform::UniqueFd listener_;
    platform::UniqueFd wake_;
    std::thread acceptor_;
    std::mutex mutex_; /* guards workers_ and present_ */
    std::list<Worker> workers_;
    bool present_ = true;
};

} // namespace sim
