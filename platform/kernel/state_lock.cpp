/*
 * StateLock and the wait loop over the generation words (see state_lock.h).
 *
 * Decisions: a wait that includes a named mutex sleeps at most 100 ms at a time and then
 * lets the mutex check whether its owner process still lives, since nobody signals the
 * death of a process killed holding it. A wait that runs I/O drivers (io_driver.h) and also
 * holds named objects polls in slices of 10 ms, since other processes cannot write its wake
 * descriptor. Futex waits on the world word are process-shared
 * (no FUTEX_PRIVATE_FLAG): the word is in a MAP_SHARED file mapping seen by every process.
 */
#include "platform/kernel/state_lock.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <vector>

#include <linux/futex.h>
#include <sys/syscall.h>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/kernel/io_driver.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/shared_segment.h"
#include "platform/kernel/synchapi.h"

namespace platform::kernel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kProbeInterval = std::chrono::milliseconds(100);
constexpr auto kWorldPollSlice = std::chrono::milliseconds(10);

/* The process half of the wait machinery. Never destroyed: threads end (and wake their
 * waiters) until the process is gone. */
struct ProcessWaitState {
    std::mutex mutex;
    WaitWord word {};
    /* Threads of this process in a wait that sleeps on the world word. */
    std::atomic<uint32_t> worldWaiters {0};
};

ProcessWaitState &processWaitState()
{
    static ProcessWaitState *state = new ProcessWaitState();
    return *state;
}

long futex(std::atomic<uint32_t> &word, int operation, uint32_t value, const timespec *timeout,
           bool processShared)
{
    return syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word),
                   processShared ? operation : (operation | FUTEX_PRIVATE_FLAG), value, timeout,
                   nullptr, 0);
}

void bump(WaitWord &word, bool processShared)
{
    word.generation.fetch_add(1, std::memory_order_seq_cst);
    if (word.sleepers.load(std::memory_order_seq_cst) != 0)
        futex(word.generation, FUTEX_WAKE, INT_MAX, nullptr, processShared);
    if (!processShared)
        wakePollers(word);
}

std::optional<DWORD> check(std::span<const std::shared_ptr<KernelObject>> objects, bool waitAll,
                           const InputReady *input, WaitContext &context)
{
    if (waitAll) {
        for (const std::shared_ptr<KernelObject> &object : objects)
            if (!object->isSignaled(context))
                return std::nullopt;
        if (input && !input->ready())
            return std::nullopt;
        std::optional<DWORD> abandoned;
        for (DWORD i = 0; i < objects.size(); ++i)
            if (objects[i]->acquire(context) && !abandoned)
                abandoned = i;
        return abandoned ? WAIT_ABANDONED_0 + *abandoned : WAIT_OBJECT_0;
    }
    for (DWORD i = 0; i < objects.size(); ++i)
        if (objects[i]->isSignaled(context))
            return (objects[i]->acquire(context) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
    if (input && input->ready())
        return WAIT_OBJECT_0 + static_cast<DWORD>(objects.size());
    return std::nullopt;
}

timespec toTimespec(Clock::duration duration)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    const auto nanoseconds
        = std::chrono::duration_cast<std::chrono::nanoseconds>(duration - seconds);
    return timespec {static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

/* The words one wait sleeps on: for a wait on named objects, the world word, and beside it
 * the own words of its objects of this process and its input's word when each has one and
 * futex_waitv serves; else the world word alone, and the wait counts among the world waiters,
 * for which every change of this process's objects bumps the world word too. For a wait on
 * objects of this process: the objects' own words and the input's word when each object has
 * one; else the process word. Several words are slept on at once with futex_waitv; where the
 * kernel lacks it, the process word (the world word alone) serves. So a message loop is not
 * woken by each change of the process's other objects. */
class SleepWords
{
public:
    SleepWords(std::span<const std::shared_ptr<KernelObject>> objects, const InputReady *input,
               SharedSegment *segment)
        : processShared_(segment != nullptr)
    {
        if (segment) {
            add(segment->word());
            if (!addOwnWords(objects, input)) {
                count_ = 1;
                countAsWorldWaiter();
            }
            return;
        }
        if (!addOwnWords(objects, input))
            count_ = 0;
        if (count_ == 0)
            add(processWaitState().word);
    }
    ~SleepWords()
    {
        if (worldWaiter_)
            processWaitState().worldWaiters.fetch_sub(1, std::memory_order_seq_cst);
    }
    SleepWords(const SleepWords &) = delete;
    SleepWords &operator=(const SleepWords &) = delete;

    /* The words of this process that the wait sleeps on: a poll registers on them, or on
     * the process word when the wait sleeps on the world word. */
    std::span<WaitWord *const> localWords() const
    {
        static WaitWord *const process[] = {&processWaitState().word};
        if (processShared_)
            return process;
        return {words_.data(), count_};
    }

    /* Reads the words before the objects are checked, so a change after it ends the sleep. */
    void look()
    {
        for (size_t i = 0; i < count_; ++i)
            seen_[i] = words_[i]->generation.load(std::memory_order_seq_cst);
    }

    void sleep(const std::optional<Clock::duration> &slice)
    {
        for (size_t i = 0; i < count_; ++i)
            words_[i]->sleepers.fetch_add(1, std::memory_order_seq_cst);
        if (count_ == 1) {
            const std::optional<timespec> timeout
                = slice ? std::optional<timespec>(toTimespec(*slice)) : std::nullopt;
            futex(words_[0]->generation, FUTEX_WAIT, seen_[0], timeout ? &*timeout : nullptr,
                  processShared_);
        } else if (!sleepOnSeveral(slice)) {
            fallBack();
        }
        for (size_t i = 0; i < count_; ++i)
            words_[i]->sleepers.fetch_sub(1, std::memory_order_seq_cst);
    }

private:
    static constexpr size_t kMaxWords = MAXIMUM_WAIT_OBJECTS;

    void add(WaitWord &word) { words_[count_++] = &word; }
    void addOnce(WaitWord &word)
    {
        if (std::find(words_.begin(), words_.begin() + count_, &word) == words_.begin() + count_)
            add(word);
    }

    /* Adds the own words of the objects of this process and the input's word; false when an
     * object has none, or when they would need futex_waitv and the kernel lacks it. */
    bool addOwnWords(std::span<const std::shared_ptr<KernelObject>> objects,
                     const InputReady *input)
    {
        const size_t first = count_;
        for (const std::shared_ptr<KernelObject> &object : objects) {
            if (processShared_ && object->inWorld())
                continue;
            WaitWord *own = object->ownWord();
            if (!own || count_ == kMaxWords)
                return false;
            addOnce(*own);
        }
        if (input && (count_ != first || objects.empty() || processShared_)) {
            if (count_ == kMaxWords)
                return false;
            addOnce(*input->word);
        }
        return count_ <= 1 || !g_noWaitv.load();
    }

    void countAsWorldWaiter()
    {
        worldWaiter_ = true;
        processWaitState().worldWaiters.fetch_add(1, std::memory_order_seq_cst);
    }

    /* False when the kernel has no futex_waitv. */
    bool sleepOnSeveral(const std::optional<Clock::duration> &slice)
    {
        std::array<futex_waitv, kMaxWords> waiters {};
        for (size_t i = 0; i < count_; ++i) {
            waiters[i].val = seen_[i];
            waiters[i].uaddr = reinterpret_cast<uintptr_t>(&words_[i]->generation);
            /* The world word is the first, and the only one shared between processes. */
            waiters[i].flags = processShared_ && i == 0 ? FUTEX_32 : FUTEX_32 | FUTEX_PRIVATE_FLAG;
        }
        std::optional<timespec> until;
        if (slice) {
            timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const timespec left = toTimespec(*slice);
            until = timespec {now.tv_sec + left.tv_sec, now.tv_nsec + left.tv_nsec};
            if (until->tv_nsec >= 1000000000L) {
                until->tv_sec += 1;
                until->tv_nsec -= 1000000000L;
            }
        }
        const long result = syscall(SYS_futex_waitv, waiters.data(), count_, 0,
                                    until ? &*until : nullptr, CLOCK_MONOTONIC);
        if (result < 0 && errno == ENOSYS) {
            g_noWaitv.store(true);
            return false;
        }
        return true;
    }

    /* Unslept: the caller looks again, from now on at the process word, or at the world word
     * alone as a world waiter. */
    void fallBack()
    {
        for (size_t i = 0; i < count_; ++i)
            words_[i]->sleepers.fetch_sub(1, std::memory_order_seq_cst);
        if (processShared_) {
            count_ = 1;
            countAsWorldWaiter();
        } else {
            count_ = 0;
            add(processWaitState().word);
        }
        words_[0]->sleepers.fetch_add(1, std::memory_order_seq_cst);
    }

    static inline std::atomic<bool> g_noWaitv {false};

    std::array<WaitWord *, kMaxWords> words_ {};
    std::array<uint32_t, kMaxWords> seen_ {};
    size_t count_ = 0;
    const bool processShared_;
    bool worldWaiter_ = false;
};

} // namespace

StateLock::StateLock(bool world) : segment_(world ? SharedSegment::attached() : nullptr)
{
    if (segment_)
        segment_->lock();
    processWaitState().mutex.lock();
    if (segment_ && segment_->takeRepair())
        segment_->sweep(*this);
}

StateLock::~StateLock()
{
    ProcessWaitState &process = processWaitState();
    process.mutex.unlock();
    if (segment_)
        segment_->unlock();
    if (ownChanged_)
        bump(*ownChanged_, false);
    if (localChanged_) {
        bump(process.word, false);
        if (process.worldWaiters.load(std::memory_order_seq_cst) != 0)
            worldChanged_ = true;
    }
    if (worldChanged_) {
        if (SharedSegment *segment = SharedSegment::attached())
            bump(segment->word(), true);
    }
}

void StateLock::changed(bool worldState)
{
    (worldState ? worldChanged_ : localChanged_) = true;
}

void StateLock::changed(WaitWord &own)
{
    ownChanged_ = &own;
    localChanged_ = true;
}

namespace {

/* The drivers of the waited objects, each once. */
std::vector<std::shared_ptr<IoDriver>>
driversOf(std::span<const std::shared_ptr<KernelObject>> objects)
{
    std::vector<std::shared_ptr<IoDriver>> drivers;
    for (const std::shared_ptr<KernelObject> &object : objects) {
        std::shared_ptr<IoDriver> driver = object->ioDriver();
        if (driver && std::find(drivers.begin(), drivers.end(), driver) == drivers.end())
            drivers.push_back(std::move(driver));
    }
    return drivers;
}

} // namespace

DWORD waitForObjects(std::span<const std::shared_ptr<KernelObject>> objects, bool waitAll,
                     DWORD milliseconds, const InputReady *input)
{
    bool world = false;
    bool probes = false;
    for (const std::shared_ptr<KernelObject> &object : objects) {
        world = world || object->inWorld();
        probes = probes || object->probesOwner();
    }
    SharedSegment *segment = world ? SharedSegment::attached() : nullptr;
    SleepWords words(objects, input, segment);
    /* Registered before the first look, so that a change after it wakes the poll. */
    std::optional<DriverPoll> poll;
    if (std::vector<std::shared_ptr<IoDriver>> drivers = driversOf(objects); !drivers.empty())
        poll.emplace(std::move(drivers), words.localWords());

    const bool infinite = milliseconds == INFINITE;
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(milliseconds);
    Clock::time_point lastProbe = start;
    bool probeNow = probes;
    bool serviced = false;
    for (;;) {
        words.look();
        {
            StateLock lock(segment != nullptr);
            WaitContext context {lock, probeNow};
            if (const std::optional<DWORD> result = check(objects, waitAll, input, context))
                return *result;
        }
        Clock::time_point now = Clock::now();
        if (!infinite && now >= deadline) {
            /* A wait that is over still reads what has already arrived, once. */
            if (!poll || serviced)
                return WAIT_TIMEOUT;
            poll->serviceAll();
            serviced = true;
            continue;
        }
        std::optional<Clock::duration> slice;
        if (!infinite)
            slice = deadline - now;
        if (probes && (!slice || *slice > kProbeInterval))
            slice = kProbeInterval;
        if (poll) {
            if (segment && (!slice || *slice > kWorldPollSlice))
                slice = kWorldPollSlice;
            poll->sleep(slice);
            poll->serviceAll();
            serviced = true;
        } else {
            words.sleep(slice);
        }

        now = Clock::now();
        probeNow = probes && now - lastProbe >= kProbeInterval;
        if (probeNow)
            lastProbe = now;
    }
}

void announce(WaitWord &word)
{
    bump(word, false);
}

void waitUntil(WaitWord &word, const std::shared_ptr<IoDriver> &driver,
               const std::function<bool()> &ready)
{
    if (driver) {
        WaitWord *const words[] = {&word};
        DriverPoll poll({driver}, words);
        while (!ready()) {
            poll.sleep(std::nullopt);
            poll.serviceAll();
        }
        return;
    }
    for (;;) {
        const uint32_t seen = word.generation.load(std::memory_order_seq_cst);
        if (ready())
            return;
        word.sleepers.fetch_add(1, std::memory_order_seq_cst);
        futex(word.generation, FUTEX_WAIT, seen, nullptr, false);
        word.sleepers.fetch_sub(1, std::memory_order_seq_cst);
    }
}

DWORD waitForHandles(DWORD count, const HANDLE *handles, bool waitAll, DWORD milliseconds,
                     const InputReady *input)
{
    if (count != 0 && !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<KernelObject>> objects;
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        std::shared_ptr<KernelObject> object = referenceHandle(handles[i]);
        if (!object || !object->waitable()) {
            setInvalidHandleError();
            return WAIT_FAILED;
        }
        const void *identity = object->identity();
        if (waitAll && std::any_of(objects.begin(), objects.end(), [&](const auto &other) {
                return other->identity() == identity;
            })) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }
    return waitForObjects(objects, waitAll, milliseconds, input);
}

} // namespace platform::kernel
