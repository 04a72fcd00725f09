/*
 * The world segment: mapping, the robust world lock, the name and holder tables, and the
 * sweep of dead holders. See shared_segment.h for the decisions.
 */
#include "platform/kernel/shared_segment.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "platform/base/lasterror.h"
#include "platform/base/log.h"
#include "platform/base/owner_only.h"
#include "platform/base/unique_handle.h"
#include "platform/base/winerror.h"
#include "platform/world/world.h"

PLATFORM_LOG_CATEGORY(Kernel, "Platform.Kernel")

namespace platform::kernel {

namespace {

constexpr uint32_t kMagic = 0x4e4b4353; /* "SCKN" */
constexpr uint32_t kLayoutVersion = 2;
constexpr size_t kObjectSlots = 1024;
constexpr size_t kHolderSlots = 4096;

struct Header {
    uint32_t magic;
    uint32_t version;
    uint64_t size;
};

/* Scanned on every lookup, so kept apart from the bulky names. */
struct ObjectKey {
    uint32_t type; /* 0: free */
    uint32_t hash;
    uint32_t nameLength;
    uint32_t holders; /* holder entries naming the object */
};

struct ObjectBody {
    SyncState state;
    char16_t name[MAX_PATH + kSessionMarkUnits];
};

struct Holder {
    uint32_t object; /* index + 1; 0: free */
    int32_t pid;
    uint64_t startTime;
    uint32_t handles;
};

struct Layout {
    Header header;
    pthread_mutex_t lock;
    WaitWord word;
    uint32_t repairPending;
    ObjectKey keys[kObjectSlots];
    Holder holders[kHolderSlots];
    ObjectBody bodies[kObjectSlots];
};

struct ProcStat {
    char state;
    uint64_t startTime;
};

std::optional<ProcStat> readProcStat(pid_t pid)
{
    char path[32];
    std::snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(pid));
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    char text[1024];
    const ssize_t n = ::read(fd.get(), text, sizeof(text) - 1);
    if (n <= 0)
        return std::nullopt;
    text[n] = '\0';
    /* The command name may hold blanks and parentheses: the fields start after the last
     * ')'. Then come the state (field 3) and, 19 fields on, the start time (22). */
    const char *p = static_cast<const char *>(memrchr(text, ')', static_cast<size_t>(n)));
    if (!p || p[1] != ' ')
        return std::nullopt;
    p += 2;
    ProcStat stat {*p, 0};
    for (int field = 3; field < 22; ++field) {
        p = std::strchr(p, ' ');
        if (!p)
            return std::nullopt;
        ++p;
    }
    stat.startTime = std::strtoull(p, nullptr, 10);
    return stat;
}

uint32_t nameHash(std::u16string_view name)
{
    uint32_t hash = 2166136261u;
    for (char16_t unit : name) {
        hash ^= unit;
        hash *= 16777619u;
    }
    return hash;
}

Layout *mapLayout(int fd)
{
    void *memory = mmap(nullptr, sizeof(Layout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return memory == MAP_FAILED ? nullptr : static_cast<Layout *>(memory);
}

UniqueFd openStateFile(const std::filesystem::path &file, int flags, DWORD &error)
{
    UniqueFd fd = openOwnerOnly(file, flags | O_RDWR);
    if (!fd)
        error = win32FromErrno(errno, "open of a world segment file");
    return fd;
}

bool lockFile(int fd, int operation, DWORD &error)
{
    while (flock(fd, operation) != 0) {
        if (errno != EINTR) {
            error = win32FromErrno(errno, "lock of a world segment file");
            return false;
        }
    }
    return true;
}

/* The segment the processes attached before this one use. */
Layout *openAttached(const std::filesystem::path &file, DWORD &error)
{
    UniqueFd fd = openStateFile(file, 0, error);
    if (!fd)
        return nullptr;
    Header header {};
    if (pread(fd.get(), &header, sizeof(header), 0) != static_cast<ssize_t>(sizeof(header))
        || header.magic != kMagic || header.version != kLayoutVersion
        || header.size != sizeof(Layout)) {
        PLOG(Kernel, Error) << "the world segment " << file
                            << " is in use by processes of another build";
        error = ERROR_INVALID_DATA;
        return nullptr;
    }
    Layout *layout = mapLayout(fd.get());
    if (!layout)
        error = win32FromErrno(errno, "mapping of the world segment");
    return layout;
}

/* A fresh segment, built under a temporary name and renamed over whatever was there. */
Layout *createFresh(const std::filesystem::path &file, DWORD &error)
{
    std::string temporary = file.string();
    temporary += '.';
    temporary += std::to_string(getpid());
    ::unlink(temporary.c_str()); /* left by an earlier process of the same pid */
    UniqueFd fd = openStateFile(temporary, O_CREAT | O_EXCL, error);
    if (!fd)
        return nullptr;
    Layout *layout = ftruncate(fd.get(), sizeof(Layout)) == 0 ? mapLayout(fd.get()) : nullptr;
    if (!layout) {
        error = win32FromErrno(errno, "creation of the world segment");
        ::unlink(temporary.c_str());
        return nullptr;
    }
    new (layout) Layout; /* a new file reads as zeros: empty tables */
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&layout->lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
    layout->header = Header {kMagic, kLayoutVersion, sizeof(Layout)};
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        error = win32FromErrno(errno, "creation of the world segment");
        ::unlink(temporary.c_str());
        munmap(layout, sizeof(Layout));
        return nullptr;
    }
    return layout;
}

/* Attaching is serialised by an flock of kernel.lock. Every attached process holds a
 * shared flock of kernel.users until it ends (the kernel drops it even for a killed
 * process, and at reboot), so an attacher that can lock it exclusively is alone: nothing
 * named exists, and it starts a fresh segment, whatever an earlier generation of
 * processes left (a torn file, a world lock held by a process of an earlier boot, another
 * layout). */
Layout *mapWorldSegment(DWORD &error)
{
    const std::filesystem::path dir = world::runDir();
    const UniqueFd attachLock = openStateFile(dir / "kernel.lock", O_CREAT, error);
    if (!attachLock || !lockFile(attachLock.get(), LOCK_EX, error))
        return nullptr;
    UniqueFd users = openStateFile(dir / "kernel.users", O_CREAT, error);
    if (!users)
        return nullptr;
    const bool alone = flock(users.get(), LOCK_EX | LOCK_NB) == 0;
    const std::filesystem::path file = dir / "kernel.shm";
    Layout *layout = alone ? createFresh(file, error) : openAttached(file, error);
    if (!layout || !lockFile(users.get(), LOCK_SH, error))
        return nullptr;
    /* Held open, and so locked, until the process ends. */
    [[maybe_unused]] const int kept = users.release();
    return layout;
}

Layout *g_layout = nullptr;
std::atomic<SharedSegment *> g_segment {nullptr};

constexpr size_t kHookSlots = 16;
std::atomic<SharedSegment::FreedHook> g_freedHooks[kHookSlots] {};

/* Liveness answers within one sweep, so each holder process is looked up once. */
class LivenessCache
{
public:
    bool alive(pid_t pid, uint64_t startTime)
    {
        if (pid == getpid() && startTime == ownStartTime())
            return true;
        for (const Seen &seen : seen_)
            if (seen.pid == pid && seen.startTime == startTime)
                return seen.alive;
        const bool result = processAlive(pid, startTime);
        seen_.push_back({pid, startTime, result});
        return result;
    }

private:
    struct Seen {
        pid_t pid;
        uint64_t startTime;
        bool alive;
    };
    std::vector<Seen> seen_;
};

void freeObject(uint32_t index)
{
    const uint32_t type = g_layout->keys[index].type;
    const SharedSegment::FreedHook hook = type < kHookSlots ? g_freedHooks[type].load() : nullptr;
    if (hook)
        hook(index);
    g_layout->keys[index] = ObjectKey {};
    g_layout->bodies[index].state = SyncState {};
}

void dropHolder(Holder &holder)
{
    ObjectKey &key = g_layout->keys[holder.object - 1];
    if (key.holders > 0 && --key.holders == 0)
        freeObject(holder.object - 1);
    holder = Holder {};
}

} // namespace

uint64_t ownStartTime()
{
    static const uint64_t startTime = processStartTime(getpid());
    return startTime;
}

uint64_t processStartTime(pid_t pid)
{
    const std::optional<ProcStat> stat = readProcStat(pid);
    return stat ? stat->startTime : 0;
}

bool processAlive(pid_t pid, uint64_t startTime)
{
    const std::optional<ProcStat> stat = readProcStat(pid);
    return stat && stat->state != 'Z' && stat->state != 'X' && stat->startTime == startTime;
}

SharedSegment *SharedSegment::attach()
{
    if (SharedSegment *segment = g_segment.load(std::memory_order_acquire))
        return segment;
    static std::mutex attaching;
    std::lock_guard<std::mutex> guard(attaching);
    if (SharedSegment *segment = g_segment.load(std::memory_order_acquire))
        return segment;
    DWORD error = ERROR_GEN_FAILURE;
    g_layout = mapWorldSegment(error);
    if (!g_layout) {
        SetLastError(error);
        return nullptr;
    }
    /* Never destroyed: handles and thread exits use it until the process ends. */
    SharedSegment *segment = new SharedSegment();
    g_segment.store(segment, std::memory_order_release);
    return segment;
}

SharedSegment *SharedSegment::attached()
{
    return g_segment.load(std::memory_order_acquire);
}

void SharedSegment::lock()
{
    const int result = pthread_mutex_lock(&g_layout->lock);
    if (result == EOWNERDEAD) {
        /* A process died holding the lock, maybe halfway through a change: the tables stay
         * usable (slots are published last), and the sweep under this lock repairs them. */
        PLOG(Kernel, Warn) << "a process died holding the world lock; repairing";
        pthread_mutex_consistent(&g_layout->lock);
        g_layout->repairPending = 1;
    } else if (result != 0) {
        PLOG(Kernel, Error) << "the world lock cannot be taken: " << std::strerror(result);
        std::abort();
    }
}

void SharedSegment::unlock()
{
    pthread_mutex_unlock(&g_layout->lock);
}

WaitWord &SharedSegment::word()
{
    return g_layout->word;
}

bool SharedSegment::takeRepair()
{
    return std::exchange(g_layout->repairPending, 0u) != 0;
}

void SharedSegment::sweep(StateLock &lock)
{
    LivenessCache liveness;
    for (Holder &holder : g_layout->holders)
        if (holder.object != 0 && !liveness.alive(holder.pid, holder.startTime))
            dropHolder(holder);
    for (size_t i = 0; i < kObjectSlots; ++i) {
        if (g_layout->keys[i].type != static_cast<uint32_t>(ObjectType::Mutex))
            continue;
        SyncState &state = g_layout->bodies[i].state;
        if (state.ownerPid != 0 && !liveness.alive(state.ownerPid, state.ownerStart)) {
            state.abandon();
            lock.changed(true);
        }
    }
    /* Left by a process that died between creating an object and counting its holder. */
    for (uint32_t i = 0; i < kObjectSlots; ++i)
        if (g_layout->keys[i].type != 0 && g_layout->keys[i].holders == 0)
            freeObject(i);
}

DWORD SharedSegment::openOrCreate(ObjectType type, std::u16string_view name, bool create,
                                  const SyncState &initial, Entry &entry, bool &existed)
{
    const uint32_t hash = nameHash(name);
    const size_t bytes = name.size() * sizeof(char16_t);
    uint32_t index = kObjectSlots;
    uint32_t freeIndex = kObjectSlots;
    for (uint32_t i = 0; i < kObjectSlots; ++i) {
        const ObjectKey &key = g_layout->keys[i];
        if (key.type == 0) {
            if (freeIndex == kObjectSlots)
                freeIndex = i;
        } else if (key.hash == hash && key.nameLength == name.size()
                   && std::memcmp(g_layout->bodies[i].name, name.data(), bytes) == 0) {
            index = i;
            break;
        }
    }
    existed = index != kObjectSlots;
    if (existed) {
        if (g_layout->keys[index].type != static_cast<uint32_t>(type))
            return ERROR_INVALID_HANDLE;
    } else {
        if (!create)
            return ERROR_FILE_NOT_FOUND;
        if (freeIndex == kObjectSlots) {
            PLOG(Kernel, Error) << "the world's table of named objects is full";
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        index = freeIndex;
        ObjectBody &body = g_layout->bodies[index];
        body.state = initial;
        std::memcpy(body.name, name.data(), bytes);
        g_layout->keys[index]
            = ObjectKey {static_cast<uint32_t>(type), hash, static_cast<uint32_t>(name.size()), 0};
    }

    const pid_t self = getpid();
    uint32_t holder = kHolderSlots;
    uint32_t freeHolder = kHolderSlots;
    for (uint32_t i = 0; i < kHolderSlots; ++i) {
        const Holder &h = g_layout->holders[i];
        if (h.object == index + 1 && h.pid == self && h.startTime == ownStartTime()) {
            holder = i;
            break;
        }
        if (h.object == 0 && freeHolder == kHolderSlots)
            freeHolder = i;
    }
    if (holder == kHolderSlots) {
        if (freeHolder == kHolderSlots) {
            PLOG(Kernel, Error) << "the world's table of object holders is full";
            if (!existed)
                freeObject(index);
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        holder = freeHolder;
        g_layout->holders[holder] = Holder {index + 1, self, ownStartTime(), 0};
        ++g_layout->keys[index].holders;
    }
    ++g_layout->holders[holder].handles;
    entry = Entry {index, holder};
    return 0;
}

void SharedSegment::release(const Entry &entry)
{
    Holder &holder = g_layout->holders[entry.holder];
    if (holder.object != entry.object + 1 || holder.pid != getpid())
        return;
    if (--holder.handles == 0)
        dropHolder(holder);
}

void SharedSegment::setFreedHook(ObjectType type, FreedHook hook)
{
    const auto slot = static_cast<size_t>(type);
    if (slot < kHookSlots)
        g_freedHooks[slot].store(hook);
}

SyncState &SharedSegment::state(const Entry &entry)
{
    return g_layout->bodies[entry.object].state;
}

} // namespace platform::kernel
