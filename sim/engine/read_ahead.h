/*
 * The data of the next image READ, gathered before it comes: on the engine's timer thread
 * while the client handles the last READ, or by the READ itself when it comes first.
 *
 * Decisions: whoever starts gathers, once; a READ that finds the gathering under way waits
 * for it rather than gathering again, and a READ that asks for other bytes drops it, so a
 * gathering not yet started never starts. The parts come from buffers that never change.
 *
 * Thread rule: thread-safe. run() takes no lock of the engine, so a READ may wait for it
 * under the engine's lock.
 */
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "sim/engine/page_scan.h"
#include "sim/engine/shared_bytes.h"

namespace sim {

class ReadAhead
{
public:
    explicit ReadAhead(PageScan::Gather gather);

    const PageScan::ReadRange &range() const { return gather_.range; }

    /* The timer thread: gathers unless the READ came first or the data were dropped; true
     * when it did. */
    bool run();
    /* The READ: the data, gathered here when the gathering has not started, waited for
     * while it runs; `ahead` tells whether they were gathered before the READ came. */
    SharedBytes take(bool &ahead);
    /* No READ will take the data; false when a READ already did. */
    bool drop();

private:
    enum class Stage : uint8_t { Queued, Gathering, Done, Over };

    const PageScan::Gather gather_;
    std::mutex mutex_;
    std::condition_variable done_;
    Stage stage_ = Stage::Queued;
    SharedBytes data_;
};

} // namespace sim
