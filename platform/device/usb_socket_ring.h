/*
 * The ring of in-transfer answers that a simulated device's server shares with one connection
 * (wire format in usb_socket_protocol.h): the server writes an answer's bytes into it and
 * sends a Completion that says where they are, the client copies them into the transfer's
 * buffer. So a large answer costs two copies in user space and no socket buffers.
 *
 * Layout: a memfd sealed against shrinking and growing, so that neither end can make the
 * other's mapping fault. Its first kRingHead bytes hold three 64-bit words, each on a cache
 * line of its own: the client's consumed position (the total of ring bytes it is done with),
 * and the two doorbells, the count of completions the server has sent and that of requests
 * the client has sent (first messages and Cancels). Each end compares the other's doorbell
 * with what it has read to know, without a system call, that a message waits in the socket,
 * and spins on it a little before it sleeps (platform/base/spin_wait.h), unless a large
 * answer is on its way. The doorbells are
 * hints: a message that comes without its ring is found by the usual poll. The kRingBytes
 * behind the head hold answers.
 * Positions count every byte the ring has passed; ringPlace() says where an answer goes,
 * which both ends work out alike because completions are written and read in one order. The
 * server writes only where the client has consumed, and sends the answer as a train when the
 * ring has no room, so neither end ever waits for the other's ring.
 */
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "platform/base/unique_handle.h"
#include "platform/device/usb_socket_protocol.h"

namespace platform::device::usbsock {

constexpr size_t kRingHead = 4096;
constexpr size_t kRingBytes = size_t(2) << 20;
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
        if (!fd || ftruncate(fd.get(), kRingHead + kRingBytes) != 0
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
            || static_cast<size_t>(status.st_size) != kRingHead + kRingBytes)
            return {};
        return map(std::move(fd));
    }

    explicit operator bool() const { return base_ != nullptr; }
    int fd() const { return fd_.get(); }
    uint8_t *bytes() const { return static_cast<uint8_t *>(base_) + kRingHead; }
    /* The client's consumed position: stored by the client once an answer is copied out. */
    std::atomic_ref<uint64_t> consumed() const { return word(0); }
    /* Completions sent: raised by the server once each has gone. */
    std::atomic_ref<uint64_t> answers() const { return word(1); }
    /* Requests sent: raised by the client once each has gone. */
    std::atomic_ref<uint64_t> requests() const { return word(2); }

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
            munmap(std::exchange(base_, nullptr), kRingHead + kRingBytes);
    }

    static RingMapping map(UniqueFd fd)
    {
        void *base = mmap(nullptr, kRingHead + kRingBytes, PROT_READ | PROT_WRITE, MAP_SHARED,
                          fd.get(), 0);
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
