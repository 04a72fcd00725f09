/*
 * The registry of polling threads, their wake descriptors, and the poll of one wait.
 */
#include "platform/kernel/io_driver.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <sys/eventfd.h>

#include "platform/base/spin_wait.h"
#include "platform/kernel/kernel_object.h"

namespace platform::kernel {

namespace {

constexpr auto kUnwakeableSlice = std::chrono::milliseconds(10);

struct Poller {
    const WaitWord *word;
    int wake;
    std::atomic<bool> *woken;
};

/* Never destroyed: threads poll until the process ends. */
struct PollerRegistry {
    std::mutex mutex;
    std::vector<Poller> pollers;
    std::atomic<uint32_t> count {0};
};

PollerRegistry &registry()
{
    static auto *pollers = new PollerRegistry();
    return *pollers;
}

/* Whether the calling thread's spins on doorbells pay. */
thread_local SpinPredictor t_spins;

/* The calling thread's wake descriptor, made at its first poll; -1 when it has none. A
 * thread-specific key closes it when the thread ends, not a thread_local object: the first
 * use of one of those takes the loader's lock, which a library's unload holds while it
 * waits for its threads to end. */
thread_local int t_wake = -1;

void closeWake(void *descriptor)
{
    close(static_cast<int>(reinterpret_cast<intptr_t>(descriptor)) - 1);
    t_wake = -1;
}

pthread_key_t wakeKey()
{
    static const pthread_key_t key = [] {
        pthread_key_t made {};
        pthread_key_create(&made, closeWake);
        return made;
    }();
    return key;
}

int ownWake()
{
    if (t_wake < 0) {
        t_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (t_wake >= 0)
            pthread_setspecific(wakeKey(), reinterpret_cast<void *>(intptr_t {t_wake} + 1));
    }
    return t_wake;
}

} // namespace

void attachIoDriver(HANDLE event, const std::weak_ptr<IoDriver> &driver)
{
    if (const std::shared_ptr<KernelObject> object = referenceHandle(event))
        object->attachIoDriver(driver);
}

DriverPoll::DriverPoll(std::vector<std::shared_ptr<IoDriver>> drivers,
                       std::span<WaitWord *const> words)
    : drivers_(std::move(drivers)), words_(words.begin(), words.end()), wake_(ownWake())
{
    PollerRegistry &pollers = registry();
    std::lock_guard lock(pollers.mutex);
    for (const WaitWord *word : words_)
        pollers.pollers.push_back({word, wake_, &woken_});
    pollers.count.fetch_add(static_cast<uint32_t>(words_.size()), std::memory_order_seq_cst);
}

DriverPoll::~DriverPoll()
{
    PollerRegistry &pollers = registry();
    std::lock_guard lock(pollers.mutex);
    /* By this poll's flag, not the thread's descriptor: a wait dispatched inside another wait
     * of the thread (a modal call's) leaves the outer one registered. */
    std::erase_if(pollers.pollers, [&](const Poller &poller) { return poller.woken == &woken_; });
    pollers.count.fetch_sub(static_cast<uint32_t>(words_.size()), std::memory_order_seq_cst);
}

/* True when a doorbell rang within the spin, which the slice bounds: the sleep is not
 * needed. */
bool DriverPoll::spin(const std::optional<std::chrono::steady_clock::duration> &slice)
{
    const bool worthIt = std::any_of(drivers_.begin(), drivers_.end(),
                                     [](const auto &driver) { return driver->worthSpinning(); });
    if (!worthIt)
        return false;
    const auto rang = [&] {
        return std::any_of(drivers_.begin(), drivers_.end(),
                           [](const auto &driver) { return driver->doorbellRang(); });
    };
    std::chrono::nanoseconds budget = kSpinBudget;
    if (slice)
        budget = std::min(budget, std::chrono::duration_cast<std::chrono::nanoseconds>(*slice));
    t_spins.spin([&] { return woken_.load(std::memory_order_acquire) || rang(); }, budget);
    return rang();
}

void DriverPoll::sleep(const std::optional<std::chrono::steady_clock::duration> &slice)
{
    if (spin(slice))
        return;
    size_t prepared = 0;
    while (prepared < drivers_.size() && drivers_[prepared]->prepareSleep())
        ++prepared;
    if (prepared == drivers_.size())
        pollAll(slice);
    for (size_t i = 0; i < prepared; ++i)
        drivers_[i]->endSleep();
}

void DriverPoll::pollAll(const std::optional<std::chrono::steady_clock::duration> &slice)
{
    std::vector<pollfd> fds;
    fds.reserve(drivers_.size() + 1);
    for (const std::shared_ptr<IoDriver> &driver : drivers_)
        fds.push_back({driver->pollFd(), driver->pollEvents(), 0});
    fds.push_back({wake_, POLLIN, 0});
    /* Without a wake descriptor only the slices end the sleep for the other objects. */
    std::optional<std::chrono::steady_clock::duration> bound = slice;
    if (wake_ < 0 && (!bound || *bound > kUnwakeableSlice))
        bound = kUnwakeableSlice;
    int timeout = -1;
    if (bound) {
        const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(*bound).count();
        timeout = static_cast<int>(std::clamp<decltype(milliseconds)>(milliseconds, 0, INT32_MAX));
    }
    if (poll(fds.data(), fds.size(), timeout) > 0 && fds.back().revents) {
        woken_.store(false, std::memory_order_relaxed);
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t drained = read(wake_, &count, sizeof(count));
    }
}

void DriverPoll::serviceAll()
{
    for (const std::shared_ptr<IoDriver> &driver : drivers_)
        driver->service();
}

void wakePollers(const WaitWord &word)
{
    PollerRegistry &pollers = registry();
    if (pollers.count.load(std::memory_order_seq_cst) == 0)
        return;
    const int self = t_wake;
    const uint64_t one = 1;
    std::lock_guard lock(pollers.mutex);
    for (const Poller &poller : pollers.pollers) {
        if (poller.word == &word && poller.wake != self) {
            poller.woken->store(true, std::memory_order_release);
            [[maybe_unused]] const ssize_t written = write(poller.wake, &one, sizeof(one));
        }
    }
}

} // namespace platform::kernel
