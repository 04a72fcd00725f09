/*
 * The ring of in-transfer answers that a simulated device's server shares with one connection
 * (wire format in usb_socket_protocol.h): the server writes an answer's bytes into it and
 * sends a Completion that says where they are, the client copies them into the transfer's
 * buffer. So a large answer costs two copies in user space and no socket buffers.
 *
 * Layout: a memfd sealed against shrinking and growing, so that neither end can make the
 * other's mapping fault. Its first kRingHead bytes hold 64-bit words, each on a cache line of
 * its own: the client's consumed position (the total of ring bytes it is done with), the two
 * doorbells, the count of completions the server has sent and that of requests the client
 * has sent on the socket (first messages and Cancels), and the words of the mailbox below.
 * Each end compares the other's doorbell with what it has read to know, without a system
 * call, that a message waits in the socket, and spins on it a little before it sleeps
 * (platform/base/spin_wait.h), unless a large answer is on its way. The doorbells are hints:
 * a message that comes without its ring is found by the usual poll. The kMailboxBytes behind
 * the head hold the mailbox, the kRingBytes behind it answers.
 *
 * The mailbox carries the client's first messages and Cancels to a server that offered it
 * (kMailbox in the open's answer), so that a request costs neither end a system call while
 * the server's reader is awake: a queue of records, each a 32-bit size (a multiple of 8; 0
 * sends the reader to the start), 4 spare bytes, the header and an inline payload. The client
 * writes behind the server's read position and stores its written one; the server stores how
 * far it has read. Before the reader sleeps on the socket it raises its asleep word and looks
 * again; a client that finds it raised after writing sends a Wake on the socket. A client that
 * finds no room raises its wants-room word and waits on the socket; the server sends it a
 * Wake once it has read a record. A server raises its gone word before it ends the
 * connection, so that a request written after that fails as a send on the socket would. The
 * data of a train still go on the socket behind their first message, and so does a Cancel in
 * place of such data.
 *
 * Positions count every byte the ring has passed; ringPlace() says where an answer goes,
 * which both ends work out alike because completions are written and read in one order. The
 * server writes only where the client has consumed, and sends the answer as a train when the
 * ring has no room, so neither end ever waits for the other's ring.
 */
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "platform/base/unique_handle.h"
#include "platform/device/usb_socket_protocol.h"

namespace platform::device::usbsock {

constexpr size_t kRingHead = 4096;
constexpr size_t kMailboxBytes = size_t(64) << 10;
constexpr size_t kRingBytes = size_t(2) << 20;
constexpr size_t kRingFileBytes = kRingHead + kMailboxBytes + kRingBytes;
constexpr unsigned kRingSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
/* An answer up to a quarter of the ring (the largest transfers a driver makes) is written,
 * or was written ahead, and copied out within about a spin. A larger one takes longer:
 * neither end spins across it, and each sleeps until it comes. */
constexpr uint32_t kQuickAnswerMax = kRingBytes / 4;

/* Where an answer of `size` bytes goes when the ring has passed `position` bytes: behind it,
 * or at the start of the next lap when it would not fit before the end. Sets `offset` and
 * answers the position behind the answer. */
inline uint64_t ringPlace(uint64_t position, uint32_t size, uint32_t &offset)
{
    uint64_t at = position % kRingBytes;
    if (at + size > kRingBytes) {
        position += kRingBytes - at;
        at = 0;
    }
    offset = static_cast<uint32_t>(at);
    return position + size;
}

/* Role: one end's mapping of a connection's ring. Owned by its connection; the mapping goes
 * with it. Not thread-safe: each end uses it under its own lock. */
class RingMapping
{
public:
    RingMapping() = default;
    ~RingMapping() { unmap(); }
    RingMapping(RingMapping &&other) noexcept
        : fd_(std::move(other.fd_)), base_(std::exchange(other.base_, nullptr))
    {
    }
    RingMapping &operator=(RingMapping &&other) noexcept
    {
        if (this != &other) {
            unmap();
            fd_ = std::move(other.fd_);
            base_ = std::exchange(other.base_, nullptr);
        }
        return *this;
    }

    /* The server's: a new sealed ring; empty (errno set) when it cannot be made. */
    static RingMapping create()
    {
        UniqueFd fd(memfd_create("usb answers", MFD_CLOEXEC | MFD_ALLOW_SEALING));
        if (!fd || ftruncate(fd.get(), kRingFileBytes) != 0
            || fcntl(fd.get(), F_ADD_SEALS, kRingSeals) != 0)
            return {};
        return map(std::move(fd));
    }

    /* The client's, from the descriptor its server passed: empty unless it is a ring of the
     * right size that nobody can resize. */
    static RingMapping adopt(UniqueFd fd)
    {
        struct stat status {
        };
        const int seals = fd ? fcntl(fd.get(), F_GET_SEALS) : -1;
        if (seals < 0 || (static_cast<unsigned>(seals) & kRingSeals) != kRingSeals
            || fstat(fd.get(), &status) != 0
            || static_cast<size_t>(status.st_size) != kRingFileBytes)
            return {};
        return map(std::move(fd));
    }

    explicit operator bool() const { return base_ != nullptr; }
    int fd() const { return fd_.get(); }
    uint8_t *bytes() const { return mailbox() + kMailboxBytes; }
    uint8_t *mailbox() const { return static_cast<uint8_t *>(base_) + kRingHead; }
    /* The client's consumed position: stored by the client once an answer is copied out. */
    std::atomic_ref<uint64_t> consumed() const { return word(0); }
    /* Completions sent: raised by the server once each has gone. */
    std::atomic_ref<uint64_t> answers() const { return word(1); }
    /* Requests sent on the socket: raised by the client once each has gone. */
    std::atomic_ref<uint64_t> requests() const { return word(2); }
    /* The mailbox's bytes written by the client and read by the server, in total. */
    std::atomic_ref<uint64_t> mailboxWritten() const { return word(3); }
    std::atomic_ref<uint64_t> mailboxRead() const { return word(4); }
    /* Non-zero while the server's reader sleeps, or is about to, on the socket. */
    std::atomic_ref<uint64_t> serverAsleep() const { return word(5); }
    /* Non-zero while the client waits for room in the mailbox. */
    std::atomic_ref<uint64_t> clientWantsRoom() const { return word(6); }
    /* Raised by the server before it ends the connection: mail goes nowhere. */
    std::atomic_ref<uint64_t> serverGone() const { return word(7); }

private:
    static constexpr size_t kCacheLine = 64;

    std::atomic_ref<uint64_t> word(size_t index) const
    {
        return std::atomic_ref<uint64_t>(
            *reinterpret_cast<uint64_t *>(static_cast<uint8_t *>(base_) + index * kCacheLine));
    }

    void unmap()
    {
        if (base_)
            munmap(std::exchange(base_, nullptr), kRingFileBytes);
    }

    static RingMapping map(UniqueFd fd)
    {
        void *base = mmap(nullptr, kRingFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
        RingMapping ring;
        if (base == MAP_FAILED)
            return ring;
        ring.fd_ = std::move(fd);
        ring.base_ = base;
        return ring;
    }

    UniqueFd fd_;
    void *base_ = nullptr;
};

/* The size of the mailbox record of a message with `payload` inline bytes. */
constexpr uint32_t mailboxRecordSize(uint32_t payload)
{
    return static_cast<uint32_t>((8 + sizeof(MessageHeader) + payload + 7) & ~size_t(7));
}

/* The client's: writes one message into the mailbox; false when it has no room. Under the
 * client's send lock. */
inline bool mailboxPut(const RingMapping &ring, const MessageHeader &header, const uint8_t *payload,
                       uint32_t size)
{
    const uint32_t need = mailboxRecordSize(size);
    const uint64_t written = ring.mailboxWritten().load(std::memory_order_relaxed);
    /* A server that claims to have read more than was written only stalls its own mailbox. */
    const uint64_t read = std::min(ring.mailboxRead().load(std::memory_order_acquire), written);
    uint64_t at = written % kMailboxBytes;
    const uint64_t skip = at + need > kMailboxBytes ? kMailboxBytes - at : 0;
    if (written - read + skip + need > kMailboxBytes)
        return false;
    uint8_t *box = ring.mailbox();
    if (skip) {
        const uint32_t wrap = 0;
        std::memcpy(box + at, &wrap, sizeof(wrap));
        at = 0;
    }
    std::memcpy(box + at, &need, sizeof(need));
    std::memcpy(box + at + 8, &header, sizeof(header));
    if (size)
        std::memcpy(box + at + 8 + sizeof(header), payload, size);
    ring.mailboxWritten().store(written + skip + need, std::memory_order_seq_cst);
    return true;
}

/* What mailboxTake() found. */
enum class Mailed { Message, Empty, Broken };

/* The server's: takes the next message, its header and inline payload copied out of the
 * mailbox before they are looked at. Broken when the client broke the format. */
inline Mailed mailboxTake(const RingMapping &ring, MessageHeader &header,
                          std::vector<uint8_t> &payload)
{
    uint8_t *box = ring.mailbox();
    uint64_t read = ring.mailboxRead().load(std::memory_order_relaxed);
    const uint64_t written = ring.mailboxWritten().load(std::memory_order_acquire);
    if (written - read > kMailboxBytes)
        return Mailed::Broken;
    for (int pass = 0; pass < 2 && written != read; ++pass) {
        const uint64_t at = read % kMailboxBytes;
        uint32_t size = 0;
        std::memcpy(&size, box + at, sizeof(size));
        if (size == 0 && pass == 0 && at != 0 && kMailboxBytes - at < written - read) {
            read += kMailboxBytes - at;
            continue;
        }
        if (size < mailboxRecordSize(0) || size > mailboxRecordSize(kInlineMax) || size % 8
            || at + size > kMailboxBytes || size > written - read)
            return Mailed::Broken;
        std::memcpy(&header, box + at + 8, sizeof(header));
        const uint32_t carried = (header.flags & kInline) ? header.dataSize : 0;
        if (carried > kInlineMax || mailboxRecordSize(carried) != size)
            return Mailed::Broken;
        const uint8_t *bytes = box + at + 8 + sizeof(header);
        payload.assign(bytes, bytes + carried);
        ring.mailboxRead().store(read + size, std::memory_order_seq_cst);
        return Mailed::Message;
    }
    if (written != read)
        return Mailed::Broken;
    return Mailed::Empty;
}

/* Whether the mailbox holds a message the server has not read. */
inline bool mailboxHolds(const RingMapping &ring)
{
    return ring.mailboxWritten().load(std::memory_order_seq_cst)
        != ring.mailboxRead().load(std::memory_order_relaxed);
}

/* A header-only message with room for one descriptor beside it. */
struct DescriptorMessage {
    explicit DescriptorMessage(const MessageHeader &header)
        : part {const_cast<MessageHeader *>(&header), sizeof(header)}
    {
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
    }
    DescriptorMessage(const DescriptorMessage &) = delete;
    DescriptorMessage &operator=(const DescriptorMessage &) = delete;

    iovec part;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] {};
    msghdr message {};
};

/* Sends one header-only message with a descriptor attached; false when the connection is
 * gone. */
inline bool sendWithDescriptor(int fd, const MessageHeader &header, int passed)
{
    DescriptorMessage out(header);
    cmsghdr *attached = CMSG_FIRSTHDR(&out.message);
    attached->cmsg_level = SOL_SOCKET;
    attached->cmsg_type = SCM_RIGHTS;
    attached->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(attached), &passed, sizeof(int));
    for (;;) {
        const ssize_t sent = sendmsg(fd, &out.message, MSG_NOSIGNAL);
        if (sent >= 0)
            return static_cast<size_t>(sent) == sizeof(header);
        if (errno != EINTR)
            return false;
    }
}

/* Receives one header-only message and the descriptor it may carry (close-on-exec); false
 * when the connection ended, the time-out passed (errno EAGAIN) or the message is not a
 * header alone. */
inline bool receiveWithDescriptor(int fd, MessageHeader &header, UniqueFd &passed)
{
    DescriptorMessage in(header);
    ssize_t got;
    do {
        got = recvmsg(fd, &in.message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    for (cmsghdr *attached = got > 0 ? CMSG_FIRSTHDR(&in.message) : nullptr; attached;
         attached = CMSG_NXTHDR(&in.message, attached)) {
        if (attached->cmsg_level == SOL_SOCKET && attached->cmsg_type == SCM_RIGHTS
            && attached->cmsg_len == CMSG_LEN(sizeof(int))) {
            int descriptor = -1;
            std::memcpy(&descriptor, CMSG_DATA(attached), sizeof(int));
            passed.reset(descriptor);
        }
    }
    return got == static_cast<ssize_t>(sizeof(header)) && !(in.message.msg_flags & MSG_TRUNC);
}

} // namespace platform::device::usbsock
