/*
 * Gathering an image READ ahead, and handing it to the READ.
 */
#include "sim/engine/read_ahead.h"

#include <utility>

namespace sim {

ReadAhead::ReadAhead(PageScan::Gather gather) : gather_(std::move(gather))
{
}

// Only the caller that moves the stage out of Queued gathers. The concatenation runs outside the
// lock, so a take() waiting on the condition variable is not held off the mutex, and notify_all
// wakes it once the stage is Done.
bool ReadAhead::run()
{
    {
        std::lock_guard lock(mutex_);
        if (stage_ != Stage::Queued)
            return false;
        stage_ = Stage::Gathering;
    }
    SharedBytes data = concatenate(gather_.parts);
    {
        std::lock_guard lock(mutex_);
        data_ = std::move(data);
        stage_ = Stage::Done;
    }
    done_.notify_all();
    return true;
}

SharedBytes ReadAhead::take(bool &ahead)
{
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return stage_ != Stage::Gathering; });
    // Done means the timer thread gathered. Queued, or Over after a drop, leaves the READ to
    // concatenate the same parts itself once the lock is released.
    ahead = stage_ == Stage::Done;
    stage_ = Stage::Over;
    if (ahead)
        return std::move(data_);
    lock.unlock();
    return concatenate(gather_.parts);
}

bool ReadAhead::drop()
{
    std::lock_guard lock(mutex_);
    if (stage_ == Stage::Over)
        return false;
    /* a gathering under way ends unseen */
    if (stage_ != Stage::Gathering)
        stage_ = Stage::Over;
    data_ = {};
    return true;
}

} // namespace sim
