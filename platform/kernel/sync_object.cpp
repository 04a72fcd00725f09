/*
 * Events, semaphores and mutexes over one SyncState, named or not.
 *
 * Decisions: a release past a semaphore's maximum changes nothing and fails with
 * ERROR_TOO_MANY_POSTS; a count or maximum the Windows checks refuse fails with
 * ERROR_INVALID_PARAMETER. An abandoned mutex goes to its next owner with WAIT_ABANDONED,
 * after which it is an ordinary owned mutex again.
 */
#include "platform/kernel/sync_object.h"

#include <cstdint>
#include <unistd.h>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/kernel/state_lock.h"
#include "platform/kernel/thread_state.h"
#include "platform/session/wtsapi32.h"
#include "platform/text/utf.h"

namespace platform::kernel {

namespace {

constexpr std::u16string_view kGlobalPrefix = u"Global\\";
constexpr std::u16string_view kLocalPrefix = u"Local\\";

} // namespace

SyncObject::SyncObject(ObjectType type, const SyncState &initial)
    : KernelObject(type), named_(false), local_(initial), state_(&local_)
{
}

SyncObject::SyncObject(ObjectType type, const SharedSegment::Entry &entry)
    : KernelObject(type), named_(true), entry_(entry),
      state_(&SharedSegment::attached()->state(entry))
{
}

SyncObject::~SyncObject()
{
    if (named_) {
        StateLock lock(true);
        lock.segment()->release(entry_);
    }
}

std::shared_ptr<SyncObject> SyncObject::openNamed(ObjectType type, std::u16string_view name,
                                                  bool create, const SyncState &initial,
                                                  bool &existed, DWORD &error)
{
    SharedSegment *segment = SharedSegment::attach();
    if (!segment) {
        error = GetLastError();
        return nullptr;
    }
    SharedSegment::Entry entry {};
    {
        StateLock lock(true);
        segment->sweep(lock);
        error = segment->openOrCreate(type, name, create, initial, entry, existed);
    }
    if (error != 0)
        return nullptr;
    return std::make_shared<SyncObject>(type, entry);
}

SyncState SyncObject::ownedByCaller()
{
    SyncState state {};
    state.ownerPid = getpid();
    state.ownerTid = currentThreadState().id();
    state.ownerStart = ownStartTime();
    state.recursion = 1;
    return state;
}

bool SyncObject::ownedBy(DWORD tid) const
{
    return state_->ownerPid == getpid() && state_->ownerTid == tid
        && state_->ownerStart == ownStartTime();
}

void SyncObject::attachIoDriver(const std::weak_ptr<IoDriver> &driver)
{
    if (type() != ObjectType::Event)
        return;
    std::lock_guard lock(driverMutex_);
    driver_ = driver;
}

std::shared_ptr<IoDriver> SyncObject::ioDriver() const
{
    std::lock_guard lock(driverMutex_);
    return driver_.lock();
}

bool SyncObject::isSignaled(WaitContext &context)
{
    SyncState &state = *state_;
    switch (type()) {
    case ObjectType::Event:
        return state.signaled != 0;
    case ObjectType::Semaphore:
        return state.count > 0;
    case ObjectType::Mutex:
        if (state.ownerPid == 0 || ownedBy(currentThreadState().id()))
            return true;
        if (named_ && context.probeOwners && !processAlive(state.ownerPid, state.ownerStart)) {
            state.abandon();
            context.lock.changed(true);
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool SyncObject::acquire(WaitContext &)
{
    SyncState &state = *state_;
    switch (type()) {
    case ObjectType::Event:
        if (!state.manualReset)
            state.signaled = 0;
        return false;
    case ObjectType::Semaphore:
        --state.count;
        return false;
    case ObjectType::Mutex:
        if (state.ownerPid != 0) {
            ++state.recursion;
            return false;
        }
        {
            /* A mutex's state is its ownership alone. */
            const bool abandoned = state.abandoned != 0;
            state = ownedByCaller();
            currentThreadState().mutexTaken(shared_from_this());
            return abandoned;
        }
    default:
        return false;
    }
}

DWORD SyncObject::setEvent()
{
    StateLock lock(named_);
    /* Already signaled: no waiter's wait changes, so nobody is woken. A named event that a
     * driver sets at every read and nobody waits on would wake every thread asleep on a
     * named object, in every process. */
    if (state_->signaled)
        return 0;
    state_->signaled = 1;
    announce(lock);
    return 0;
}

DWORD SyncObject::resetEvent()
{
    StateLock lock(named_);
    state_->signaled = 0;
    return 0;
}

DWORD SyncObject::releaseSemaphore(LONG count, LONG *previous)
{
    if (count <= 0)
        return ERROR_INVALID_PARAMETER;
    StateLock lock(named_);
    SyncState &state = *state_;
    if (static_cast<int64_t>(state.count) + count > state.maximum)
        return ERROR_TOO_MANY_POSTS;
    if (previous)
        *previous = state.count;
    state.count += count;
    announce(lock);
    return 0;
}

DWORD SyncObject::releaseMutex()
{
    ThreadState &thread = currentThreadState();
    {
        StateLock lock(named_);
        SyncState &state = *state_;
        if (!ownedBy(thread.id()))
            return ERROR_NOT_OWNER;
        if (--state.recursion != 0)
            return 0;
        state.ownerPid = 0;
        state.ownerTid = 0;
        state.ownerStart = 0;
        announce(lock);
    }
    thread.mutexReleased(*this);
    return 0;
}

void SyncObject::announce(StateLock &lock)
{
    if (named_)
        lock.changed(true);
    else
        lock.changed(word_);
}

void SyncObject::abandonBy(DWORD tid)
{
    StateLock lock(named_);
    if (ownedBy(tid)) {
        state_->abandon();
        announce(lock);
    }
}

DWORD parseObjectName(const WCHAR *name, std::u16string &inWorld)
{
    const size_t length = wideLength(name);
    if (length > MAX_PATH)
        return ERROR_FILENAME_EXCED_RANGE;
    std::u16string_view given(name, length);
    bool global = false;
    for (std::u16string_view prefix : {kGlobalPrefix, kLocalPrefix}) {
        if (given.starts_with(prefix)) {
            given.remove_prefix(prefix.size());
            if (given.empty())
                return ERROR_INVALID_NAME;
            global = prefix == kGlobalPrefix;
            break;
        }
    }
    inWorld.clear();
    if (given.empty())
        return 0;
    /* A session's own names lead with a NUL, which no given name holds, and the session
     * number; session 0's are the global ones, as services see them on Windows. */
    const DWORD session = global ? 0 : session::currentSession();
    if (session != 0)
        inWorld = {u'\0', static_cast<char16_t>(session >> 16), static_cast<char16_t>(session)};
    inWorld += given;
    return 0;
}

} // namespace platform::kernel
