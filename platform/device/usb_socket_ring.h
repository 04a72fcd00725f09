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
 * has sent on the socket (first messages and Cancels), and the words of the boxes below.
 * Each end compares the other's doorbell with what it has read to know, without a system
 * call, that a message waits, and spins on it a little before it sleeps
 * (platform/base/spin_wait.h), unless a large answer is on its way. The doorbells are hints:
 * a message that comes without its ring is found by the usual poll. Behind the head come two
 * boxes of kBoxBytes, the mailbox and the answer box, then the kRingBytes of answers.
 *
 * A box is a queue of messages in shared memory, so that a message costs neither end a system
 * call while its reader is awake: records, each a 32-bit size (a multiple of 8; 0 sends the
 * reader to the start), 4 spare bytes, the header and an inline payload. The writer writes
 * behind the reader's position and stores its written one; the reader stores how far it has
 * read.
 *
 * The mailbox carries the client's first messages and Cancels to a server that offered it
 * (kMailbox in the open's answer). Before the server's reader sleeps on the socket it raises
 * its asleep word and looks again; a client that finds it raised after writing sends a Wake on
 * the socket. A client that finds no room raises its wants-room word and waits on the socket;
 * the server sends it a Wake once it has read a record. A server raises its gone word before
 * it ends the connection, so that a request written after that fails as a send on the socket
 * would. The data of a train still go on the socket behind their first message, and so does a
 * Cancel in place of such data.
 *
 * The answer box carries completions whose payload travels with them (inline, in the ring or
 * none) to a client that asked for it (kAnswerBox in its open, echoed by the answer). A
 * client's thread that is to sleep on the socket raises the asleep count and looks again; a
 * server that finds it raised after writing sends a Wake. The server never waits for room:
 * a completion the box cannot take goes on the socket, and so does every later one until the
 * client has read those (its count of socket completions read), so that a client that reads
 * the box before the socket reads them all in the order they were sent.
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
constexpr size_t kBoxBytes = size_t(64) << 10;
constexpr size_t kRingBytes = size_t(2) << 20;
constexpr size_t kRingFileBytes = kRingHead + 2 * kBoxBytes + kRingBytes;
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

/* The size of a box's record of a message with `payload` inline bytes. */
constexpr uint32_t boxRecordSize(uint32_t payload)
{
    return static_cast<uint32_t>((8 + sizeof(MessageHeader) + payload + 7) & ~size_t(7));
}

/* What MessageBox::take() found. */
enum class Boxed { Message, Empty, Broken };

/* Role: one end's view of a box in the ring (the mailbox or the answer box): kBoxBytes of
 * records, the count of bytes written by its writer and that read by its reader. Borrows the
 * ring's mapping. One writer under its send lock, one reader under its read lock. */
class MessageBox
{
public:
    MessageBox(uint8_t *area, uint64_t *written, uint64_t *read)
        : area_(area), written_(written), read_(read)
    {
    }

    uint8_t *area() const { return area_; }
    std::atomic_ref<uint64_t> written() const { return std::atomic_ref<uint64_t>(*written_); }
    std::atomic_ref<uint64_t> read() const { return std::atomic_ref<uint64_t>(*read_); }

    /* The writer's: writes one message; false when the box has no room. */
    bool put(const MessageHeader &header, const uint8_t *payload, uint32_t size) const
    {
        const uint32_t need = boxRecordSize(size);
        const uint64_t written = this->written().load(std::memory_order_relaxed);
        /* A reader that claims to have read more than was written only stalls its own box. */
        const uint64_t read = std::min(this->read().load(std::memory_order_acquire), written);
        uint64_t at = written % kBoxBytes;
        const uint64_t skip = at + need > kBoxBytes ? kBoxBytes - at : 0;
        if (written - read + skip + need > kBoxBytes)
            return false;
        if (skip) {
            const uint32_t wrap = 0;
            std::memcpy(area_ + at, &wrap, sizeof(wrap));
            at = 0;
        }
        std::memcpy(area_ + at, &need, sizeof(need));
        std::memcpy(area_ + at + 8, &header, sizeof(header));
        if (size)
            std::memcpy(area_ + at + 8 + sizeof(header), payload, size);
        this->written().store(written + skip + need, std::memory_order_seq_cst);
        return true;
    }

    /* The reader's: takes the next message, its header and inline payload copied out of the
     * box before they are looked at. Broken when the writer broke the format. */
    Boxed take(MessageHeader &header, std::vector<uint8_t> &payload) const
    {
        uint64_t read = this->read().load(std::memory_order_relaxed);
        const uint64_t written = this->written().load(std::memory_order_acquire);
        if (written - read > kBoxBytes)
            return Boxed::Broken;
        for (int pass = 0; pass < 2 && written != read; ++pass) {
            const uint64_t at = read % kBoxBytes;
            uint32_t size = 0;
            std::memcpy(&size, area_ + at, sizeof(size));
            if (size == 0 && pass == 0 && at != 0 && kBoxBytes - at < written - read) {
                read += kBoxBytes - at;
                continue;
            }
            if (size < boxRecordSize(0) || size > boxRecordSize(kInlineMax) || size % 8
                || at + size > kBoxBytes || size > written - read)
                return Boxed::Broken;
            std::memcpy(&header, area_ + at + 8, sizeof(header));
            const uint32_t carried = (header.flags & kInline) ? header.dataSize : 0;
            if (carried > kInlineMax || boxRecordSize(carried) != size)
                return Boxed::Broken;
            const uint8_t *bytes = area_ + at + 8 + sizeof(header);
            payload.assign(bytes, bytes + carried);
            this->read().store(read + size, std::memory_order_seq_cst);
            return Boxed::Message;
        }
        if (written != read)
            return Boxed::Broken;
        return Boxed::Empty;
    }

    /* Whether the box holds a message its reader has not read. */
    bool holds() const
    {
        return written().load(std::memory_order_seq_cst) != read().load(std::memory_order_relaxed);
    }

private:
    uint8_t *area_;
    uint64_t *written_;
    uint64_t *read_;
};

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
    uint8_t *bytes() const { return static_cast<uint8_t *>(base_) + kRingHead + 2 * kBoxBytes; }
    /* The client's first messages and Cancels, for the server. */
    MessageBox mailbox() const { return box(0, 3); }
    /* The server's completions, for a client that asked for them there. */
    MessageBox answerBox() const { return box(1, 8); }
    /* The client's consumed position: stored by the client once an answer is copied out. */
    std::atomic_ref<uint64_t> consumed() const { return word(0); }
    /* Completions sent: raised by the server once each has gone. */
    std::atomic_ref<uint64_t> answers() const { return word(1); }
    /* Requests sent on the socket: raised by the client once each has gone. */
    std::atomic_ref<uint64_t> requests() const { return word(2); }
    /* Words 3 and 4: the mailbox's bytes written by the client and read by the server. */
    /* Non-zero while the server's reader sleeps, or is about to, on the socket. */
    std::atomic_ref<uint64_t> serverAsleep() const { return word(5); }
    /* Non-zero while the client waits for room in the mailbox. */
    std::atomic_ref<uint64_t> clientWantsRoom() const { return word(6); }
    /* Raised by the server before it ends the connection: mail goes nowhere. */
    std::atomic_ref<uint64_t> serverGone() const { return word(7); }
    /* Words 8 and 9: the answer box's bytes written by the server and read by the client. */
    /* The client's threads that sleep, or are about to, on the socket. */
    std::atomic_ref<uint64_t> clientAsleep() const { return word(10); }
    /* Completions the client has read from the socket, in total. */
    std::atomic_ref<uint64_t> socketAnswersRead() const { return word(11); }

private:
    static constexpr size_t kCacheLine = 64;

    uint64_t *wordAt(size_t index) const
    {
        return reinterpret_cast<uint64_t *>(static_cast<uint8_t *>(base_) + index * kCacheLine);
    }
    std::atomic_ref<uint64_t> word(size_t index) const
    {
        return std::atomic_ref<uint64_t>(*wordAt(index));
    }
    MessageBox box(size_t index, size_t firstWord) const
    {
        return MessageBox(static_cast<uint8_t *>(base_) + kRingHead + index * kBoxBytes,
                          wordAt(firstWord), wordAt(firstWord + 1));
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
