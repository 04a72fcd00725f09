/*
 * scansim: the simulated scanner as a daemon of the world, and the client of its control
 * socket.
 *
 *   scansim [--instance NAME] [--generation new|classic] [--persist-nvram]
 *           [--usb CONTROLLER:PORT[.PORT]...] [--serial TEXT]
 *   scansim --control NAME "line"
 *
 * The daemon builds the engine, serves it on run/sim/NAME.sock, plugs it in as instance
 * SIM&NAME, prints "scansim ready <interface path>" on stdout once it is plugged, and serves
 * run/sim/NAME.ctl: every line sent there is answered, by the daemon itself for "unplug",
 * "plug" and "quit", else by the engine's control commands. It ends, unplugging, on "quit",
 * SIGTERM or SIGINT, and exits 0; it exits 1 when it cannot start.
 *
 * Decisions:
 * - NAME defaults to "1"; letters, digits, '-' and '_'.
 * - The control socket serves processes of the daemon's own user only, and a line of at
 *   most kMaxControlLine bytes: a longer one is answered "error: line too long" and its
 *   connection closed.
 * - --usb places the scanner on the USB tree: the host controller, then the ports from its
 *   root hub down (hubs are made on the way); --serial gives its serial number ("" for
 *   none). Without them the scanner's defaults hold (simulated_scanner.h).
 * - With --persist-nvram the NVRAM lives in run/sim/NAME.nvram of the world and survives
 *   restarts; without, every start has a fresh one.
 * - "unplug" and "plug" pull and put back the engine's cable (the engine ends the transfers
 *   in flight and resets on its return); the plugging follows the engine's presence.
 * - Each answer is written back ended by one newline; a connection may send several lines
 *   and closes when the client ends its side. A last line without newline is answered too.
 *   The next line is read once the answer before it has been taken; a client that leaves an
 *   answer untaken for 2 s is dropped, so nothing the clients do holds up the daemon.
 * - The client sends its line, ends its side and prints everything that comes back; it
 *   exits 1 when no daemon of that name answers.
 */
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include <sys/signalfd.h>
#include <sys/socket.h>

#include "platform/base/log.h"
#include "platform/base/unique_handle.h"
#include "platform/base/unix_socket.h"
#include "platform/device/device_list.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "sim/engine/control.h"
#include "sim/engine/engine.h"
#include "sim/server/simulated_scanner.h"
#include "sim/server/unix_listener.h"

PLATFORM_LOG_CATEGORY(Scansim, "Sim.Scansim")

namespace {

/* Far above the longest control command. */
constexpr size_t kMaxControlLine = 4096;

std::filesystem::path simDir()
{
    return platform::world::runDir() / "sim";
}

std::filesystem::path controlPath(const std::string &name)
{
    return simDir() / (name + ".ctl");
}

int usage()
{
    std::fprintf(stderr,
                 "usage: scansim [--instance NAME] [--generation new|classic] "
                 "[--persist-nvram]\n"
                 "               [--usb CONTROLLER:PORT[.PORT]...] [--serial TEXT]\n"
                 "       scansim --control NAME \"line\"\n");
    return 1;
}

bool writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

int runClient(const std::string &name, const std::string &line)
{
    const platform::UniqueFd fd = platform::connectUnixSocket(controlPath(name), SOCK_STREAM);
    if (!fd) {
        std::fprintf(stderr, "scansim: no simulator '%s' answers: %s\n", name.c_str(),
                     std::strerror(errno));
        return 1;
    }
    if (!writeAll(fd.get(), line + "\n") || shutdown(fd.get(), SHUT_WR) != 0) {
        std::fprintf(stderr, "scansim: cannot send to '%s'\n", name.c_str());
        return 1;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd.get(), buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::fwrite(buffer, 1, static_cast<size_t>(n), stdout);
    }
    return 0;
}

/* Role: the daemon's control socket and its event loop on the main thread. Borrows the
 * engine and the scanner. Single-threaded: nothing in the loop waits for a client, so a stop
 * is served at once whatever the clients do. */
class Daemon
{
public:
    Daemon(sim::Engine &engine, sim::SimulatedScanner &scanner, std::filesystem::path path,
           int signals)
        : engine_(engine), scanner_(scanner), path_(std::move(path)), signals_(signals)
    {
    }

    ~Daemon()
    {
        for (const auto &[fd, client] : clients_)
            close(fd);
        if (listener_) {
            std::error_code error;
            std::filesystem::remove(path_, error);
        }
    }

    bool listen()
    {
        listener_ = sim::listenUnix(path_, SOCK_STREAM);
        return listener_.isValid();
    }

    /* Serves until "quit" or a stop signal. */
    void run()
    {
        while (!quit_) {
            std::vector<pollfd> fds = {{signals_, POLLIN, 0}, {listener_.get(), POLLIN, 0}};
            /* A client with an answer on its way is read again once it has taken it. */
            for (const auto &[fd, client] : clients_)
                fds.push_back({fd, static_cast<short>(client.out.empty() ? POLLIN : POLLOUT), 0});
            if (poll(fds.data(), fds.size(), pollTimeout()) < 0) {
                if (errno == EINTR)
                    continue;
                std::perror("scansim: poll");
                return;
            }
            if (fds[0].revents)
                return;
            if (fds[1].revents) {
                const int fd
                    = accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd >= 0 && ownUser(fd))
                    clients_.emplace(fd, Client {fd, {}, {}, {}, false});
                else if (fd >= 0)
                    close(fd);
            }
            for (size_t i = 2; i < fds.size() && !quit_; ++i) {
                if (fds[i].revents)
                    serve(fds[i].fd, (fds[i].revents & POLLOUT) == 0);
            }
            dropStalled();
        }
    }

private:
    /* How long a client may leave an answer untaken before it is dropped. */
    static constexpr std::chrono::seconds kStalledClient {2};

    struct Client {
        int fd = -1;
        std::string in; /* received, not yet answered */
        std::string out; /* answered, not yet taken */
        std::chrono::steady_clock::time_point taken; /* the last time it took some */
        bool ended = false; /* its side ended, or it is to be closed once answered */
    };

    static bool ownUser(int fd)
    {
        ucred peer {};
        socklen_t length = sizeof(peer);
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == geteuid())
            return true;
        PLOG(Scansim, Warn) << "control connection of uid " << peer.uid << " refused";
        return false;
    }

    /* Until the first client with an answer on its way is to be dropped; -1 without one. */
    int pollTimeout() const
    {
        std::optional<std::chrono::steady_clock::time_point> first;
        for (const auto &[fd, client] : clients_) {
            if (!client.out.empty() && (!first || client.taken < *first))
                first = client.taken;
        }
        if (!first)
            return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            *first + kStalledClient - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }

    void dropStalled()
    {
        const auto now = std::chrono::steady_clock::now();
        for (auto it = clients_.begin(); it != clients_.end();) {
            if (!it->second.out.empty() && now - it->second.taken >= kStalledClient) {
                PLOG(Scansim, Warn) << "control client dropped: it takes no answers";
                close(it->first);
                it = clients_.erase(it);
            } else {
                ++it;
            }
        }
    }

    /* Reads what the client sent (readable) or sends what it waits for, answers its lines
     * while it takes the answers, and closes it once it is done. */
    void serve(int fd, bool readable)
    {
        Client &client = clients_.at(fd);
        if (readable) {
            char buffer[4096];
            const ssize_t n = read(fd, buffer, sizeof(buffer));
            if (n > 0)
                client.in.append(buffer, static_cast<size_t>(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                client.ended = true;
        }
        bool open = send(client);
        while (open && client.out.empty()) {
            if (!answerNext(client))
                break;
            open = send(client);
        }
        if (!open || (client.ended && client.out.empty() && client.in.empty())) {
            close(fd);
            clients_.erase(fd);
        }
    }

    /* Answers the next line the client sent, or a last one without its newline once its side
     * ended; false when there is none yet. */
    bool answerNext(Client &client)
    {
        size_t end = client.in.find('\n');
        if (end == std::string::npos && client.ended && !client.in.empty()) {
            end = client.in.size();
            client.in += '\n';
        }
        if (end == std::string::npos && client.in.size() <= kMaxControlLine)
            return false;
        std::string line = client.in.substr(0, end);
        client.in.erase(0, end == std::string::npos ? end : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > kMaxControlLine) {
            client.out = "error: line too long";
            client.in.clear();
            client.ended = true;
        } else {
            client.out = execute(line);
        }
        if (client.out.empty() || client.out.back() != '\n')
            client.out += '\n';
        client.taken = std::chrono::steady_clock::now();
        return true;
    }

    /* Sends what the socket takes now; false when the client went away. */
    static bool send(Client &client)
    {
        while (!client.out.empty()) {
            const ssize_t n = ::send(client.fd, client.out.data(), client.out.size(),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            if (n <= 0)
                return false;
            client.out.erase(0, static_cast<size_t>(n));
            client.taken = std::chrono::steady_clock::now();
        }
        return true;
    }

    std::string execute(const std::string &line)
    {
        if (line == "quit") {
            quit_ = true;
            return "ok";
        }
        if (line == "unplug") {
            engine_.unplug();
            return "ok";
        }
        if (line == "plug") {
            engine_.plug();
            return scanner_.plugged() ? "ok" : "error: the scanner could not be plugged in";
        }
        return sim::runControlCommand(engine_, line);
    }

    sim::Engine &engine_;
    sim::SimulatedScanner &scanner_;
    const std::filesystem::path path_;
    const int signals_;
    platform::UniqueFd listener_;
    std::map<int, Client> clients_;
    bool quit_ = false;
};

struct DaemonOptions {
    std::string name = "1";
    sim::Generation generation = sim::Generation::New;
    bool persistNvram = false;
    std::optional<platform::device::DeviceEntry> usbPlace;
    std::optional<std::u16string> serialNumber;
};

int runDaemon(const DaemonOptions &daemonOptions)
{
    const std::string &name = daemonOptions.name;
    /* Blocked before any thread starts, so every thread inherits the mask and the stop
     * signals reach only the signalfd. */
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    /* A reader of stdout that went away must not end the daemon. */
    std::signal(SIGPIPE, SIG_IGN);
    const platform::UniqueFd signals(signalfd(-1, &stops, SFD_CLOEXEC));
    if (!signals) {
        std::perror("scansim: signalfd");
        return 1;
    }

    sim::EngineOptions options;
    options.generation = daemonOptions.generation;
    if (daemonOptions.persistNvram)
        options.nvramPath = (simDir() / (name + ".nvram")).string();
    sim::Engine engine(options);
    sim::SimulatedScanner scanner(engine, name);
    if (daemonOptions.usbPlace)
        scanner.setUsbPlace(daemonOptions.usbPlace->usbController,
                            daemonOptions.usbPlace->usbPorts);
    if (daemonOptions.serialNumber)
        scanner.setSerialNumber(*daemonOptions.serialNumber);
    Daemon daemon(engine, scanner, controlPath(name), signals.get());
    if (!daemon.listen() || !scanner.plug()) {
        std::fprintf(stderr, "scansim: cannot serve the simulator '%s' (see the log)\n",
                     name.c_str());
        return 1;
    }
    std::printf("scansim ready %s\n", platform::toUtf8(scanner.interfacePath()).c_str());
    std::fflush(stdout);
    daemon.run();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    DaemonOptions options;
    std::optional<std::string> controlLine;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--instance" && hasValue) {
            options.name = argv[++i];
        } else if (arg == "--generation" && hasValue) {
            const std::string_view value = argv[++i];
            if (value == "new")
                options.generation = sim::Generation::New;
            else if (value == "classic")
                options.generation = sim::Generation::Classic;
            else
                return usage();
        } else if (arg == "--persist-nvram") {
            options.persistNvram = true;
        } else if (arg == "--usb" && hasValue) {
            options.usbPlace.emplace();
            if (!platform::device::parseUsbPlace(argv[++i], *options.usbPlace))
                return usage();
        } else if (arg == "--serial" && hasValue) {
            options.serialNumber = platform::toUtf16(argv[++i]);
        } else if (arg == "--control" && i + 2 < argc) {
            options.name = argv[++i];
            controlLine = argv[++i];
        } else {
            return usage();
        }
    }
    if (!sim::SimulatedScanner::validName(options.name)) {
        std::fprintf(stderr, "scansim: invalid name '%s'\n", options.name.c_str());
        return 1;
    }
    return controlLine ? runClient(options.name, *controlLine) : runDaemon(options);
}
