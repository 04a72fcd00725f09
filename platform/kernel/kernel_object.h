/*
 * The kernel's extension point inside libplatform: the base of every object a HANDLE can
 * name, the process handle table, and the lock under which waitable state changes.
 *
 * An area with a handle type of its own (file mappings, device files, services) derives
 * from KernelObject, adds its member to ObjectType, and hands new objects to insertHandle();
 * CloseHandle then drops them like any other. Objects are shared: a handle holds one
 * reference, a wait in progress another, so an object outlives a CloseHandle that races
 * with a wait, and its destructor runs wherever the last reference goes (never under
 * StateLock or the handle table lock).
 *
 * A waitable type overrides the wait protocol below. Its wait state is guarded by
 * StateLock: change it only with a StateLock held, and mark the change so that waiters in
 * this process (and, for state kept in the world, in every process) look again. Code that
 * only needs to wake waiters of an existing type (an overlapped I/O completing into an
 * event) calls SetEvent and needs none of this.
 *
 * Decisions: handle values are multiples of 4 from 4; a new handle takes the lowest value
 * free, so a closed handle's value is given to the next object, as on Windows, and a stale
 * handle may name another object. The pseudo-handles -1 (current process) and -2 (current
 * thread) resolve to objects of the caller.
 *
 * Thread-safe.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/kernel/kernel_object.h is internal to libplatform"
#endif

#include <cstdint>
#include <memory>

#include "platform/base/wintypes.h"

namespace platform::kernel {

/* Every handle type of the process. Named objects of all types share one namespace, so
 * the values are also stored in the world's table of names: never renumber them. */
enum class ObjectType : uint32_t {
    Event = 1,
    Semaphore = 2,
    Mutex = 3,
    Thread = 4,
    Process = 5,
    DeviceFile = 6,
    FileMapping = 7,
    Token = 8,
    UsbNode = 9,
};

class IoDriver;
class StateLock;
struct WaitWord;

/* What a wait passes to the objects it checks. */
struct WaitContext {
    StateLock &lock;
    /* A time slice passed: named mutexes check whether their owner process still lives. */
    bool probeOwners;
};

/* Role: the base of what a handle names. Shared (std::shared_ptr) by the handles on it and
 * the waits in progress. Thread-safe: subclasses guard their state with StateLock. */
class KernelObject
{
public:
    explicit KernelObject(ObjectType type) : type_(type) { }
    virtual ~KernelObject() = default;
    KernelObject(const KernelObject &) = delete;
    KernelObject &operator=(const KernelObject &) = delete;

    ObjectType type() const { return type_; }

    /* The wait protocol. A type that is not waitable keeps the defaults: a wait on it fails
     * with ERROR_INVALID_HANDLE. isSignaled() and acquire() run with a StateLock held (a
     * world one when inWorld() is true). */
    virtual bool waitable() const { return false; }
    /* Its wait state lives in the world segment, shared with other processes. */
    virtual bool inWorld() const { return false; }
    /* The object can become signaled without anyone telling this process (a named mutex
     * whose owner process dies), so waits on it look again every time slice. */
    virtual bool probesOwner() const { return false; }
    /* A word of its own on which it announces every change as well, so a wait on it alone
     * sleeps there and the changes of other objects of the process do not wake it; nullptr
     * for an object that announces only on the shared words. */
    virtual WaitWord *ownWord() { return nullptr; }
    /* The driver that completes the transfers signaling this object (io_driver.h), kept
     * weakly; objects that no transfer signals keep none. */
    virtual void attachIoDriver(const std::weak_ptr<IoDriver> &) { }
    virtual std::shared_ptr<IoDriver> ioDriver() const { return nullptr; }
    virtual bool isSignaled(WaitContext &) { return false; }
    /* Consumes the signal for the calling thread (auto-reset, semaphore count, mutex
     * ownership). Answers true when the caller received an abandoned mutex. */
    virtual bool acquire(WaitContext &) { return false; }
    /* Handles on one object may reach it through several KernelObjects (named objects
     * opened twice): they answer the same identity. */
    virtual const void *identity() const { return this; }

private:
    const ObjectType type_;
};

/* Enters the object into the handle table and answers its new handle (NULL with
 * ERROR_NOT_ENOUGH_MEMORY when the table cannot grow). */
HANDLE insertHandle(std::shared_ptr<KernelObject> object);

/* The object a handle names, pseudo-handles included; nullptr with ERROR_INVALID_HANDLE
 * for NULL, unknown and closed handles. */
std::shared_ptr<KernelObject> referenceHandle(HANDLE handle);

/* As referenceHandle, and nullptr with ERROR_INVALID_HANDLE when the object is of another
 * type. T must be the class of every object of that type. */
template<typename T> std::shared_ptr<T> referenceHandleAs(HANDLE handle, ObjectType type);

/* Removes the handle from the table; answers its object (to be released by the caller
 * outside any lock), or nullptr with ERROR_INVALID_HANDLE. Pseudo-handles stay valid. */
std::shared_ptr<KernelObject> removeHandle(HANDLE handle);

/* GetCurrentProcess() or GetCurrentThread(). */
bool isPseudoHandle(HANDLE handle);

void setInvalidHandleError();

/* The area's one errno-to-Windows mapping. An errno without a Windows counterpart is
 * logged with what failed and becomes ERROR_GEN_FAILURE. */
DWORD win32FromErrno(int error, const char *what);

template<typename T> std::shared_ptr<T> referenceHandleAs(HANDLE handle, ObjectType type)
{
    std::shared_ptr<KernelObject> object = referenceHandle(handle);
    if (!object)
        return nullptr;
    if (object->type() != type) {
        setInvalidHandleError();
        return nullptr;
    }
    return std::static_pointer_cast<T>(std::move(object));
}

} // namespace platform::kernel
