/*
 * The world segment: the named kernel objects of one world, shared by all its processes.
 *
 * run/kernel.shm is mapped by every process that uses a named object. It holds a robust
 * process-shared mutex (the world lock), the world's generation word, a fixed table of
 * named objects (type, UTF-16 name, state) and a table of holders: per object and process,
 * the number of handles that process has on it, with the process's start time so that a
 * reused pid is not taken for the holder. An object exists while it has holders.
 *
 * Decisions:
 * - A process that dies, even by SIGKILL, cannot close its handles, so dead holders are
 *   swept: on every create and open, and after a holder died holding the world lock. A pid
 *   counts as dead when /proc has no such process, shows a zombie, or gives another start
 *   time. Mutexes owned by a dead process become abandoned; waiters on such a mutex probe
 *   its owner themselves every time slice.
 * - Names are compared as UTF-16 code units (case-sensitive), never turned into paths. A
 *   session's own names carry its mark (parseObjectName), so they meet no global name.
 * - The first process to attach to a world while no other is attached (an flock of
 *   run/kernel.users tells) starts a fresh segment, so nothing an earlier generation of
 *   processes left (a torn file, a world lock held at a reboot, another layout) survives.
 *   The file is built under a temporary name and renamed into place; its files, as
 *   everything in a world, are their owner's alone (0600; see platform/README.md).
 *   Processes of another layout attached at the same time are refused.
 * - Capacity: 1024 named objects and 4096 holder entries per world; beyond that creation
 *   fails with ERROR_NOT_ENOUGH_MEMORY.
 *
 * Thread-safe; the table is read and written only under the world lock (StateLock).
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/kernel/shared_segment.h is internal to libplatform"
#endif

#include <cstdint>
#include <string_view>

#include <sys/types.h>

#include "platform/base/wintypes.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/state_lock.h"

namespace platform::kernel {

/* The state of an event, semaphore or mutex, the same for named objects (in the segment)
 * and for objects of one process (in its memory). Plain data: it is shared memory. */
struct SyncState {
    uint32_t manualReset;
    uint32_t signaled;
    int32_t count;
    int32_t maximum;
    int32_t ownerPid; /* 0: the mutex is free */
    uint32_t ownerTid;
    uint64_t ownerStart;
    uint32_t recursion;
    uint32_t abandoned;

    /* The owner ended without releasing the mutex: free it, and tell the next owner. */
    void abandon()
    {
        ownerPid = 0;
        ownerTid = 0;
        ownerStart = 0;
        recursion = 0;
        abandoned = 1;
    }
};

/* Code units a name in the table may have beyond MAX_PATH: the mark of a session's own
 * names. */
constexpr size_t kSessionMarkUnits = 3;

/* Start time of this process, as /proc shows it. */
uint64_t ownStartTime();

/* Start time of a running process, as /proc shows it; 0 when there is none. */
uint64_t processStartTime(pid_t pid);

/* True while the process with that pid and start time runs (a zombie does not). */
bool processAlive(pid_t pid, uint64_t startTime);

/* Role: this process's view of the world segment. One per process, attached at first use
 * and never destroyed. Thread-safe: the tables are touched only under the world lock. */
class SharedSegment
{
public:
    /* A holder registration of this process on one named object. */
    struct Entry {
        uint32_t object;
        uint32_t holder;
    };

    /* The segment of the world, attached at first use; nullptr with the last error set
     * when it cannot be. Later calls answer the same segment: a process lives in the
     * world it first used. */
    static SharedSegment *attach();
    /* The attached segment, or nullptr when no named object was used yet. */
    static SharedSegment *attached();

    void lock();
    void unlock();
    WaitWord &word();
    /* After lock(): whether a process died holding the world lock, so the tables need a
     * sweep before use. Answers true once per such death. */
    bool takeRepair();

    /* The rest needs the world lock. */

    /* Drops holders that died, abandons their mutexes, frees objects left without
     * holders. */
    void sweep(StateLock &lock);

    /* Registers this process as a holder of the named object, creating it with the type
     * and initial state when create is set and it does not exist. Answers 0, or
     * ERROR_FILE_NOT_FOUND (missing, open only), ERROR_INVALID_HANDLE (the name belongs to
     * an object of another type), ERROR_NOT_ENOUGH_MEMORY (table full). existed tells
     * whether the object was there already. */
    DWORD openOrCreate(ObjectType type, std::u16string_view name, bool create,
                       const SyncState &initial, Entry &entry, bool &existed);

    /* Drops one handle of this process; the object goes with its last holder. */
    void release(const Entry &entry);

    /* Called with the world lock held when a named object of the type goes with its last
     * holder, in whichever process noticed: the owner of state kept outside the segment
     * (a file mapping's store) frees it there. Set once, at load time. */
    using FreedHook = void (*)(uint32_t object);
    static void setFreedHook(ObjectType type, FreedHook hook);

    SyncState &state(const Entry &entry);

private:
    SharedSegment() = default;
};

} // namespace platform::kernel
