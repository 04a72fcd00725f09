/*
 * The engine's one thread for work that comes later: delayed answers, disconnect and
 * reconnect timers, the image READ gathered ahead.
 *
 * Role: runs each scheduled task once at its time, in time order. Owns its thread; the
 * destructor (or stop()) drops tasks not yet due and joins. Thread-safe; tasks run on the
 * timer thread without any lock of the timer held, so they may schedule further tasks.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace sim {

class TimerThread
{
public:
    TimerThread();
    ~TimerThread();
    TimerThread(const TimerThread &) = delete;
    TimerThread &operator=(const TimerThread &) = delete;

    void schedule(std::chrono::milliseconds after, std::function<void()> task);
    void stop();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    uint64_t sequence_ = 0; /* keeps tasks of one time in the order they came */
    std::multimap<std::pair<std::chrono::steady_clock::time_point, uint64_t>, std::function<void()>>
        tasks_;
    std::thread thread_;
};

} // namespace sim
