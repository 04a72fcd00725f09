/*
 * The connection of a device file to a simulated device (wire format in
 * usb_socket_protocol.h), and the I/O driver of its transfers: the threads that wait for
 * them send and read the socket and complete what arrives (platform/kernel/io_driver.h).
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/device/sim_socket_connection.h is internal to libplatform"
#endif

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <string>
#include <vector>

#include "platform/base/unique_handle.h"
#include "platform/device/usb_backend.h"
#include "platform/device/usb_socket_protocol.h"
#include "platform/device/usb_socket_ring.h"
#include "platform/kernel/io_driver.h"

namespace platform::device {

/* Which way a transfer's payload goes on the wire. */
enum class Payload { Sent, Received, None };

/* Role: the connection of one device file to the simulator and its I/O driver. Shared by
 * the backend that owns it and the waits that run it. Thread-safe: starts and cancels come
 * from any thread, and so do the passes of service(), one at a time. readMutex_ guards the
 * train being read, scratch_, boxed_, roomWoken_, the ring's consumed position and the answer
 * box's reading; sendMutex_ guards the output queue; mutex_ guards inFlight_, dropped_,
 * receivingId_, abortReceiving_ and closing_. Lock order: readMutex_, sendMutex_, mutex_.
 * done() runs with readMutex_ at most held. */
class SimConnection final : public kernel::IoDriver
{
public:
    /* `flags`: the open answer's; with kMailbox the server reads first messages and Cancels
     * from the ring's mailbox, with kAnswerBox it writes completions into the answer box. */
    SimConnection(std::string path, UniqueFd fd, size_t chunk, usbsock::RingMapping ring,
                  uint32_t flags)
        : path_(std::move(path)), fd_(std::move(fd)), chunk_(chunk), ring_(std::move(ring)),
          mailbox_((flags & usbsock::kMailbox) && ring_),
          answerBox_((flags & usbsock::kAnswerBox) && ring_), scratch_(usbsock::kMaxChunk)
    {
    }

    DWORD start(const usbsock::MessageHeader &message, UsbTransfer &transfer, Payload payload);
    void cancel(uint64_t transferId);
    /* Ends the connection; called once no transfer is in flight. */
    void close();

    int pollFd() const override { return ended_ ? -1 : fd_.get(); }
    /* Output that waits for room in the mailbox waits for the server's Wake, not for room
     * in the socket. */
    short pollEvents() const override
    {
        return POLLIN | (outputQueued_ && !waitingForRoom_ ? POLLOUT : 0);
    }
    void service() override;
    bool prepareSleep() override;
    void endSleep() override;
    bool worthSpinning() const override;
    bool doorbellRang() const override
    {
        /* The server rings once its answer is in the box or the socket: the count is never
         * ahead of what can be read (a server whose count is ahead breaks the format), and may
         * lag behind for a moment. Nothing more is read once the connection has ended. */
        return ring_ && !ended_
            && ring_.answers().load(std::memory_order_relaxed)
            > answersRead_.load(std::memory_order_relaxed);
    }

private:
    /* The messages one pass of service() reads at most. */
    static constexpr int kPassMessages = 64;

    struct InFlight {
        UsbTransfer *transfer;
        Payload payload;
    };
    /* A request on its way out: its first header (dataSize set) and what of it has gone. A
     * Cancel in place of a train's data goes where the data go. */
    struct Outgoing {
        usbsock::MessageHeader header;
        const uint8_t *data;
        uint32_t offset;
        bool headerSent;
        bool inPlace = false;
    };
    /* The completion train being read: into the transfer's buffer, or into scratch_ once it
     * is aborted or for a completion dropped here. */
    struct Train {
        usbsock::MessageHeader first;
        UsbTransfer *into = nullptr;
        uint32_t offset = 0;
        bool active = false;
    };

    static Outgoing cancelMessage(uint64_t transferId);
    usbsock::Sent flush();
    usbsock::Sent sendFirst(Outgoing &out);
    usbsock::Sent mail(const usbsock::MessageHeader &first, const uint8_t *payload);
    bool withdraw(uint64_t transferId);
    bool readReady();
    bool takeFromAnswerBox(bool &taken);
    bool emptyAnswerBox();
    bool takeCompletion(const usbsock::MessageHeader &message, const uint8_t *inlineBytes,
                        ssize_t got);
    bool takeFromRing(const usbsock::MessageHeader &message, UsbTransfer *transfer);
    bool takeData(const usbsock::MessageHeader &part, ssize_t got);
    void finishTrain();
    void takeAbort();
    void drainAborts();
    void lose();

    const std::string path_;
    const UniqueFd fd_;
    const size_t chunk_;
    const usbsock::RingMapping ring_;
    const bool mailbox_;
    const bool answerBox_;
    uint64_t ringConsumed_ = 0;
    uint64_t socketAnswersRead_ = 0; /* readMutex_ */
    std::atomic<uint64_t> answersRead_ {0}; /* completions read; written under readMutex_ */
    std::atomic<bool> ended_ {false};
    std::atomic<bool> outputQueued_ {false};
    std::atomic<bool> waitingForRoom_ {false}; /* written under sendMutex_ */
    std::mutex readMutex_;
    Train train_;
    bool roomWoken_ = false; /* a Wake was read: the mailbox may have room */
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> boxed_; /* the inline payload of a completion from the answer box */
    std::mutex sendMutex_;
    std::deque<Outgoing> queue_;
    mutable std::mutex mutex_;
    std::map<uint64_t, InFlight> inFlight_;
    std::set<uint64_t> dropped_; /* aborted here; the server's completion is still to come */
    uint64_t receivingId_ = 0; /* the transfer whose data is arriving, 0 for none */
    bool abortReceiving_ = false;
    bool closing_ = false;
};

} // namespace platform::device
