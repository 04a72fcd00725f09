/*
 * ZBRButtonEventConsumer: the stand-in for the maker's button-event consumer. It creates the
 * named button events of one scanner, logs a line for each one it sees set, and ends on
 * SIGTERM or SIGINT.
 *
 *     ZBRButtonEventConsumer --friendly-name NAME [--functions N] [--log FILE|-]
 *
 * NAME is the scanner's FriendlyName, used whole. N function numbers get events (default 9,
 * at most 31). The log defaults to Log/ButtonEvents.log of the world; "-" is stdout. Once
 * the events exist it prints "ZBRButtonEventConsumer ready" on stdout. Exit status 0 after a
 * stop, 1 when it cannot start or its wait fails, 2 for a bad command line.
 */
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <thread>

#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "peers/buttonconsumer/ButtonEventConsumer.h"
#include "peers/buttonconsumer/ButtonEventLog.h"

namespace {

struct Options {
    std::u16string friendlyName;
    unsigned functions = buttonconsumer::kDefaultFunctions;
    std::filesystem::path log;
};

bool parse(int argc, char **argv, Options &options)
{
    bool named = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string value = argv[i + 1];
        if (std::strcmp(argv[i], "--friendly-name") == 0) {
            options.friendlyName = platform::toUtf16(value);
            named = !value.empty();
        } else if (std::strcmp(argv[i], "--functions") == 0) {
            char *end = nullptr;
            const unsigned long n = std::strtoul(value.c_str(), &end, 10);
            if (*end || value.empty() || n > buttonconsumer::kMaxFunctions)
                return false;
            options.functions = static_cast<unsigned>(n);
        } else if (std::strcmp(argv[i], "--log") == 0) {
            options.log = value;
        } else {
            return false;
        }
    }
    return named && argc % 2 == 1;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: ZBRButtonEventConsumer --friendly-name NAME [--functions N] "
                     "[--log FILE|-]\n");
        return 2;
    }
    /* Stops arrive on a thread of their own, which sets the loop's stop event. */
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    if (options.log.empty()) {
        platform::world::ensure();
        options.log = buttonconsumer::defaultButtonEventLog();
    }
    buttonconsumer::ButtonEventLog log(options.log);
    if (!log.isOpen()) {
        std::fprintf(stderr, "ZBRButtonEventConsumer: cannot open %s\n", options.log.c_str());
        return 1;
    }
    DWORD error = 0;
    std::u16string failed;
    const auto consumer = buttonconsumer::ButtonEventConsumer::create(
        options.friendlyName, options.functions, error, failed);
    if (!consumer) {
        std::fprintf(stderr, "ZBRButtonEventConsumer: cannot create %s (error %u)\n",
                     platform::toUtf8(failed).c_str(), error);
        return 1;
    }
    platform::UniqueKernelHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread stopper([&stops, event = stop.get()] {
        int signal = 0;
        sigwait(&stops, &signal);
        SetEvent(event);
    });
    std::printf("ZBRButtonEventConsumer ready\n");
    std::fflush(stdout);

    const DWORD result = consumer->run(
        stop.get(), [&](const buttonconsumer::ButtonEventName &name) {
            if (!log.write(name.name))
                std::fprintf(stderr, "ZBRButtonEventConsumer: cannot log %s\n", name.label.c_str());
        });
    if (result != 0) {
        std::fprintf(stderr, "ZBRButtonEventConsumer: wait failed (error %u)\n", result);
        /* The stopper still waits for a signal; it ends with the process. */
        stopper.detach();
        return 1;
    }
    stopper.join();
    return 0;
}
