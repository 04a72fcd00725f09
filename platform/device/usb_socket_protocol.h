/*
 * The wire format between a device file and a simulated device served on a Unix socket. It
 * knows transfers, not what the device makes of them.
 *
 * One SOCK_SEQPACKET connection per open device file. Every message starts with the 40-byte
 * MessageHeader below (host byte order: both ends are on one machine).
 *
 * A message's payload (header.dataSize bytes) travels in one of three ways:
 * - inline (flag kInline): in the same message, behind the header; only for at most
 *   kInlineMax bytes, which the receiver reads into room of its own and copies;
 * - in the ring (flag kInRing, Completion only): written by the server into the ring it shares
 *   with the connection (usb_socket_ring.h), at header.offset, header.length bytes; dataSize
 *   is 0. The client copies it out and then stores how far it has consumed;
 * - as a train: the first message is the header alone, then data messages (kind Data, same
 *   id, offset = where their payload goes) each holding the header and up to one chunk of
 *   payload, in order, until dataSize bytes have gone. The sender holds its send lock for the
 *   whole train, so the trains on one connection never interleave and the receiver knows
 *   where the payload of every data message goes before it reads it: it receives the header
 *   and the payload with one recvmsg whose iovec points straight into the transfer's buffer.
 *   A chunk fits the sender's socket buffer (sizeSocket()). A client's train may be cut
 *   short: a Cancel with the train's id in place of its next data message ends it, and the
 *   server completes that transfer with ERROR_OPERATION_ABORTED without carrying it out (a
 *   cancelled write whose bytes were still on their way).
 * Senders put small payloads inline and an in transfer's larger answer in the ring while it
 * has room; everything else goes as a train. Each costs the least system calls its size
 * allows: a round trip of two messages when nothing goes as a train.
 *
 * Client to server:
 *   Open         first message; flag kAnswerBox when the client reads completions from the
 *                ring's answer box
 *   BulkOut      id; length = bytes; the bytes as payload
 *   BulkIn       id; length = room for the answer
 *   InterruptIn  id; length = room
 *   Control      id; the setup fields; direction by bmRequestType bit 7: out carries length
 *                bytes as payload, in asks for up to length bytes
 *   ResetPipe    id; pipe = the PIPE_TYPE
 *   Cancel       id of the transfer to end; also in place of a data message of that
 *                transfer's train, which it ends
 *   Wake         no fields, on the socket only: a message waits in the mailbox
 *                (usb_socket_ring.h) of a server that sleeps; skipped wherever it comes
 * Server to client:
 *   OpenResult   error = 0, or a Win32 error (ERROR_FILE_NOT_FOUND while the device is
 *                away); the server closes the connection after a failure. A success may carry
 *                the descriptor of the connection's ring (SCM_RIGHTS); without one every
 *                payload goes inline or as a train. With a ring, flag kMailbox says that the
 *                server reads the client's first messages and Cancels from its mailbox, and
 *                flag kAnswerBox (echoed) that it writes completions into the answer box
 *   Wake         no fields, on the socket only: the mailbox has room again for a client that
 *                waited for it, or a completion waits in the answer box of a client that
 *                sleeps
 *   Completion   id; error = Win32 error; length = bytes transferred; an in transfer's bytes
 *                as payload (dataSize = length, or in the ring); in the answer box unless it
 *                goes as a train or the box has no room
 *
 * Every transfer gets exactly one Completion; ids are the client's, unique among its
 * transfers in flight. The connection closing ends everything: the client completes what is
 * in flight with ERROR_DEVICE_NOT_CONNECTED, the server cancels it on the device.
 */
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/socket.h>
#include <sys/uio.h>

namespace platform::device::usbsock {

enum class MessageKind : uint16_t {
    Open = 1,
    OpenResult,
    BulkOut,
    BulkIn,
    InterruptIn,
    Control,
    ResetPipe,
    Cancel,
    Completion,
    Data,
    Wake,
};

struct MessageHeader {
    MessageKind kind = MessageKind::Open;
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint64_t id = 0;
    uint32_t length = 0;
    uint32_t error = 0;
    uint32_t pipe = 0;
    uint32_t dataSize = 0; /* payload bytes of the train */
    uint32_t offset = 0; /* Data: where this payload goes; kInRing: where it is in the ring */
    uint32_t flags = 0; /* MessageFlag bits */
};
static_assert(sizeof(MessageHeader) == 40, "the header has no padding");

/* How a message's payload travels, when not as a train. */
enum MessageFlag : uint32_t {
    kInline = 1,
    kInRing = 2,
    kMailbox = 4, /* OpenResult: first messages and Cancels go through the ring's mailbox */
    /* Open: the client reads completions from the ring's answer box; OpenResult: the server
     * writes them there */
    kAnswerBox = 8,
};

/* The largest payload that travels inline. */
constexpr size_t kInlineMax = 4096;

/* Whether a payload of `size` bytes travels inline, behind its header. */
constexpr bool travelsInline(uint32_t size)
{
    return size != 0 && size <= kInlineMax;
}

/* The socket buffer both ends ask for; the kernel may grant less. */
constexpr int kSocketBuffer = 4 << 20;
constexpr size_t kMaxChunk = 1 << 20;

/* Sizes the socket's buffers and answers the payload that one data message may carry. */
inline size_t sizeSocket(int fd)
{
    int size = kSocketBuffer;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    socklen_t length = sizeof(size);
    if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length) != 0)
        size = 64 << 10;
    /* A datagram must stay below the send buffer with room for the kernel's own share. */
    return std::clamp<size_t>(static_cast<size_t>(size) / 2, 4096, kMaxChunk)
        - sizeof(MessageHeader);
}

/* What one message's send came to: whole, nowhere because the socket is full (a send that
 * does not wait), or nowhere because the connection is gone. A datagram goes whole or not at
 * all. */
enum class Sent { Whole, Full, Gone };

inline Sent sendMessage(int fd, const MessageHeader &header, const uint8_t *data, size_t size,
                        int flags)
{
    iovec parts[2] = {{const_cast<MessageHeader *>(&header), sizeof(header)},
                      {const_cast<uint8_t *>(data), size}};
    msghdr message {};
    message.msg_iov = parts;
    message.msg_iovlen = size ? 2 : 1;
    for (;;) {
        const ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL | flags);
        if (sent >= 0)
            return static_cast<size_t>(sent) == sizeof(header) + size ? Sent::Whole : Sent::Gone;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Sent::Full;
        if (errno != EINTR)
            return Sent::Gone;
    }
}

/* One message, waiting while the socket is full; false when the connection is gone. */
inline bool sendParts(int fd, const MessageHeader &header, const uint8_t *data, size_t size)
{
    return sendMessage(fd, header, data, size, 0) == Sent::Whole;
}

/* A Wake, which has no fields; `flags` as for sendMessage. */
inline Sent sendWake(int fd, int flags)
{
    MessageHeader wake;
    wake.kind = MessageKind::Wake;
    return sendMessage(fd, wake, nullptr, 0, flags);
}

/* Sends a message and its payload: inline when it is small enough, else as a train (the
 * header with dataSize set, then the data in chunks). The caller holds the connection's send
 * lock. False when the connection is gone. */
inline bool sendTrain(int fd, MessageHeader header, const uint8_t *data, uint32_t size,
                      size_t chunk)
{
    header.dataSize = size;
    header.offset = 0;
    if (travelsInline(size)) {
        header.flags |= kInline;
        return sendParts(fd, header, data, size);
    }
    if (!sendParts(fd, header, nullptr, 0))
        return false;
    MessageHeader part = header;
    part.kind = MessageKind::Data;
    for (uint32_t offset = 0; offset < size;) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(chunk, size - offset));
        part.offset = offset;
        if (!sendParts(fd, part, data + offset, n))
            return false;
        offset += n;
    }
    return true;
}

/* What receiveParts answers when a receive that does not wait finds no message. */
constexpr ssize_t kNothingYet = -2;

/* Receives one message: its header, and its payload (if any) into room. Answers the payload
 * size, -1 when the connection ended or the message does not fit (header or room too small:
 * the peer broke the format), or kNothingYet (errno EAGAIN) when no message is there (with
 * MSG_DONTWAIT in flags, or past the socket's receive time-out). */
inline ssize_t receiveParts(int fd, MessageHeader &header, uint8_t *room, size_t roomSize,
                            int flags = 0)
{
    iovec parts[2] = {{&header, sizeof(header)}, {room, roomSize}};
    msghdr message {};
    message.msg_iov = parts;
    message.msg_iovlen = roomSize ? 2 : 1;
    for (;;) {
        const ssize_t got = recvmsg(fd, &message, flags);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return kNothingYet;
        if (got < static_cast<ssize_t>(sizeof(header)) || (message.msg_flags & MSG_TRUNC))
            return -1;
        return got - static_cast<ssize_t>(sizeof(header));
    }
}

/* Receives the data messages of a client's train whose first header is `first` into `into`
 * (room for first.dataSize bytes). False when the connection ended or the train is
 * malformed. A Cancel of the train in place of a data message ends it: `cut` becomes true. */
inline bool receiveData(int fd, const MessageHeader &first, uint8_t *into, bool &cut)
{
    cut = false;
    for (uint32_t offset = 0; offset < first.dataSize;) {
        MessageHeader part;
        const ssize_t got = receiveParts(fd, part, into + offset, first.dataSize - offset);
        if (got == 0 && part.kind == MessageKind::Wake)
            continue;
        if (got == 0 && part.kind == MessageKind::Cancel && part.id == first.id) {
            cut = true;
            return true;
        }
        if (got <= 0 || part.kind != MessageKind::Data || part.id != first.id
            || part.offset != offset)
            return false;
        offset += static_cast<uint32_t>(got);
    }
    return true;
}

/* Takes the payload of a client's message whose first message, header and `got` bytes in
 * `first`, was received with room for kInlineMax bytes: the inline bytes, or the data
 * messages of its train. False when the connection ended or the message is malformed. */
inline bool receivePayload(int fd, const MessageHeader &header, const uint8_t *first, ssize_t got,
                           std::vector<uint8_t> &data, bool &cut)
{
    cut = false;
    /* An open carries no payload; its flags are its own. */
    if (header.kind == MessageKind::Open)
        return got == 0 && header.dataSize == 0;
    if (header.flags == kInline) {
        if (got < 0 || static_cast<size_t>(got) != header.dataSize)
            return false;
        data.assign(first, first + got);
        return true;
    }
    if (got != 0 || header.flags != 0)
        return false;
    data.resize(header.dataSize);
    return receiveData(fd, header, data.data(), cut);
}

} // namespace platform::device::usbsock
