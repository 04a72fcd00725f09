/*
 * SyncObject: an event, semaphore or mutex, of this process or named in the world.
 *
 * Both kinds run the same code over a SyncState; an unnamed object keeps it in its own
 * memory, a named one in the world segment, where it is guarded by the world lock. A
 * mutex is owned by a thread (pid, tid and process start time); the owner's ThreadState
 * keeps a reference to each mutex it owns so that its end abandons them.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/kernel/sync_object.h is internal to libplatform"
#endif

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/base/wintypes.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/shared_segment.h"

namespace platform::kernel {

/* Role: the kernel object behind event, semaphore and mutex handles. Owned by the handles
 * that name it (shared). Thread-safe: its state is read and written under StateLock. */
class SyncObject final : public KernelObject, public std::enable_shared_from_this<SyncObject>
{
public:
    /* An unnamed object. */
    SyncObject(ObjectType type, const SyncState &initial);
    /* A named object this process holds: the entry comes from SharedSegment. */
    SyncObject(ObjectType type, const SharedSegment::Entry &entry);
    ~SyncObject() override;

    /* Opens the named object, or creates it with the initial state (create). Answers
     * nullptr with the Windows error in error; existed tells whether it was there. */
    static std::shared_ptr<SyncObject> openNamed(ObjectType type, std::u16string_view name,
                                                 bool create, const SyncState &initial,
                                                 bool &existed, DWORD &error);

    /* The mutex state of an owner that is the calling thread. */
    static SyncState ownedByCaller();

    bool waitable() const override { return true; }
    bool inWorld() const override { return named_; }
    bool probesOwner() const override { return named_ && type() == ObjectType::Mutex; }
    WaitWord *ownWord() override { return named_ ? nullptr : &word_; }
    void attachIoDriver(const std::weak_ptr<IoDriver> &driver) override;
    std::shared_ptr<IoDriver> ioDriver() const override;
    bool isSignaled(WaitContext &context) override;
    bool acquire(WaitContext &context) override;
    /* Where the state lives: the same for every handle on one named object. */
    const void *identity() const override { return state_; }

    /* The operations answer 0 or the Windows error. */
    DWORD setEvent();
    DWORD resetEvent();
    DWORD releaseSemaphore(LONG count, LONG *previous);
    DWORD releaseMutex();

    /* The thread tid of this process ended: a mutex it still owns becomes abandoned. */
    void abandonBy(DWORD tid);

private:
    bool ownedBy(DWORD tid) const;
    /* Marks a change of the state on the words its waiters sleep on. */
    void announce(StateLock &lock);

    const bool named_;
    SharedSegment::Entry entry_ {};
    SyncState local_ {};
    SyncState *state_;
    WaitWord word_ {};
    mutable std::mutex driverMutex_; /* guards driver_ */
    std::weak_ptr<IoDriver> driver_;
};

/* Turns a Windows object name into its name in the world's table (empty for no name):
 * "Global\" names are shared by all sessions, "Local\" and plain names are the calling
 * process's session's own (in session 0 the global ones). Answers 0, or
 * ERROR_FILENAME_EXCED_RANGE (longer than MAX_PATH) or ERROR_INVALID_NAME (a bare
 * prefix). */
DWORD parseObjectName(const WCHAR *name, std::u16string &inWorld);

} // namespace platform::kernel
