/*
 * The timer thread's loop.
 */
#include "sim/engine/timer_thread.h"

namespace sim {

// thread_ is the last member, so the mutex, the condition and the task map exist before run()
// starts on the new thread.
TimerThread::TimerThread() : thread_([this] { run(); })
{
}

TimerThread::~TimerThread()
{
    stop();
}

void TimerThread::schedule(std::chrono::milliseconds after, std::function<void()> task)
{
    std::lock_guard lock(mutex_);
    // After stop() a task is dropped without notice, so nothing is queued that no thread would
    // run.
    if (stopping_)
        return;
    // The key is (due time, sequence), so two tasks due at the same instant run in the order they
    // were scheduled.
    tasks_.emplace(std::make_pair(std::chrono::steady_clock::now() + after, sequence_++),
                   std::move(task));
    wake_.notify_one();
}

void TimerThread::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
        wake_.notify_one();
    }
    // A task that calls stop() runs on the timer thread itself. Joining there cannot work, so
    // stop() then only marks stopping.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void TimerThread::run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (tasks_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto due = tasks_.begin()->first.first;
        // Waits until the earliest task is due. A newly scheduled, earlier task or a spurious wake
        // loops back to check the front again.
        if (std::chrono::steady_clock::now() < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        auto task = std::move(tasks_.begin()->second);
        tasks_.erase(tasks_.begin());
        // The lock is released while the task runs, so the task can call schedule() without
        // deadlock.
        lock.unlock();
        task();
        lock.lock();
    }
}

} // namespace sim
