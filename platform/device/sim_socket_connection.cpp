/*
 * The simulator connection: its output queue, the reading of completion trains, cancel and
 * the end of the connection (decisions in sim_socket_backend.cpp).
 */
#include "platform/device/sim_socket_connection.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <sys/socket.h>

#include "platform/base/log.h"
#include "platform/base/winerror.h"

PLATFORM_LOG_CATEGORY(SimSocket, "Platform.SimSocket")

namespace platform::device {

using usbsock::MessageHeader;
using usbsock::MessageKind;
using usbsock::Sent;

SimConnection::Outgoing SimConnection::cancelMessage(uint64_t transferId)
{
    MessageHeader message;
    message.kind = MessageKind::Cancel;
    message.id = transferId;
    return Outgoing {message, nullptr, 0, false};
}

/* Writes a first message into the mailbox and wakes a server that sleeps; Full when the
 * mailbox has no room, and the server is asked to tell when it has. */
Sent SimConnection::mail(const MessageHeader &first, const uint8_t *payload)
{
    if (ring_.serverGone().load(std::memory_order_acquire))
        return Sent::Gone;
    const uint32_t size = (first.flags & usbsock::kInline) ? first.dataSize : 0;
    const usbsock::MessageBox mailbox = ring_.mailbox();
    bool put = mailbox.put(first, payload, size);
    if (!put) {
        ring_.clientWantsRoom().store(1, std::memory_order_seq_cst);
        put = mailbox.put(first, payload, size);
    }
    waitingForRoom_ = !put;
    if (!put)
        return Sent::Full;
    /* A full socket wakes the server all the same. */
    if (ring_.serverAsleep().load(std::memory_order_seq_cst)
        && usbsock::sendWake(fd_.get(), MSG_DONTWAIT) == Sent::Gone)
        return Sent::Gone;
    return Sent::Whole;
}

/* Sends a request's first message, with its payload when that is small enough. */
Sent SimConnection::sendFirst(Outgoing &out)
{
    MessageHeader first = out.header;
    const bool inline_ = usbsock::travelsInline(first.dataSize);
    if (inline_)
        first.flags |= usbsock::kInline;
    Sent result;
    if (mailbox_ && !out.inPlace) {
        result = mail(first, out.data);
    } else {
        result = usbsock::sendMessage(fd_.get(), first, out.data, inline_ ? first.dataSize : 0,
                                      MSG_DONTWAIT);
        if (result == Sent::Whole && ring_ && !mailbox_)
            ring_.requests().fetch_add(1, std::memory_order_relaxed);
    }
    out.headerSent = result == Sent::Whole;
    if (out.headerSent && inline_)
        out.offset = first.dataSize;
    return result;
}

/* Sends what the socket and the mailbox take of the queue, in order, without waiting. */
Sent SimConnection::flush()
{
    Sent result = Sent::Whole;
    while (!queue_.empty() && result == Sent::Whole) {
        Outgoing &out = queue_.front();
        if (!out.headerSent)
            result = sendFirst(out);
        MessageHeader part = out.header;
        part.kind = MessageKind::Data;
        while (result == Sent::Whole && out.offset < out.header.dataSize) {
            const uint32_t n
                = static_cast<uint32_t>(std::min<size_t>(chunk_, out.header.dataSize - out.offset));
            part.offset = out.offset;
            result = usbsock::sendMessage(fd_.get(), part, out.data + out.offset, n, MSG_DONTWAIT);
            if (result == Sent::Whole)
                out.offset += n;
        }
        if (result == Sent::Whole)
            queue_.pop_front();
    }
    outputQueued_ = !queue_.empty();
    return result;
}

/* Takes the cancelled transfer's request back from the queue, or tells the server; answers
 * whether the server still completes the transfer. */
bool SimConnection::withdraw(uint64_t transferId)
{
    const auto queued = std::find_if(queue_.begin(), queue_.end(), [&](const Outgoing &out) {
        return out.header.id == transferId && out.header.kind != MessageKind::Cancel;
    });
    if (queued == queue_.end()) {
        queue_.push_back(cancelMessage(transferId));
    } else if (!queued->headerSent) {
        queue_.erase(queued);
        return false;
    } else {
        /* Its bytes are on their way: the Cancel ends the train in place of the rest. */
        *queued = cancelMessage(transferId);
        queued->inPlace = true;
    }
    return true;
}

DWORD SimConnection::start(const MessageHeader &message, UsbTransfer &transfer, Payload payload)
{
    /* The transfer goes in flight and its request into the queue under one hold of the send
     * lock, so a cancel finds both or neither. Once the lock is released a cancel or the
     * completion may end the transfer: only its id is used from then on. */
    const uint64_t id = transfer.id;
    MessageHeader first = message;
    first.dataSize = payload == Payload::Sent ? transfer.length : 0;
    first.offset = 0;
    std::lock_guard send(sendMutex_);
    {
        std::lock_guard lock(mutex_);
        if (ended_)
            return ERROR_DEVICE_NOT_CONNECTED;
        inFlight_.emplace(id, InFlight {&transfer, payload});
    }
    queue_.push_back(Outgoing {first, transfer.buffer, 0, false});
    if (flush() != Sent::Gone)
        return 0;
    std::erase_if(queue_, [&](const Outgoing &out) { return out.header.id == id; });
    outputQueued_ = !queue_.empty();
    /* Unless it completed first, the transfer never started. */
    std::lock_guard lock(mutex_);
    return inFlight_.erase(id) ? ERROR_DEVICE_NOT_CONNECTED : 0;
}

void SimConnection::cancel(uint64_t transferId)
{
    UsbTransfer *aborted = nullptr;
    {
        std::lock_guard send(sendMutex_);
        std::lock_guard lock(mutex_);
        if (ended_)
            return;
        const auto it = inFlight_.find(transferId);
        if (it != inFlight_.end()) {
            aborted = it->second.transfer;
            inFlight_.erase(it);
            if (withdraw(transferId))
                dropped_.insert(transferId);
            flush();
        } else if (transferId == receivingId_) {
            abortReceiving_ = true;
        } else {
            return;
        }
    }
    if (aborted)
        aborted->done(*aborted, ERROR_OPERATION_ABORTED, 0);
    else
        drainAborts();
}

/* Aborts the transfer whose data is arriving when a cancel asked for it. readMutex_ held. */
void SimConnection::takeAbort()
{
    {
        std::lock_guard lock(mutex_);
        if (!abortReceiving_)
            return;
        abortReceiving_ = false;
        receivingId_ = 0;
    }
    UsbTransfer *aborted = train_.into;
    train_.into = nullptr;
    if (aborted)
        aborted->done(*aborted, ERROR_OPERATION_ABORTED, 0);
}

/* Carries out an asked abort unless a pass of service() is on: that pass looks again once
 * it has ended. */
void SimConnection::drainAborts()
{
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (!abortReceiving_)
                return;
        }
        std::unique_lock read(readMutex_, std::try_to_lock);
        if (!read.owns_lock())
            return;
        takeAbort();
    }
}

/* Not while a large answer is on its way: the simulator takes longer to write it than a
 * spin lasts. */
bool SimConnection::worthSpinning() const
{
    if (!ring_ || ended_)
        return false;
    std::lock_guard lock(mutex_);
    return std::none_of(inFlight_.begin(), inFlight_.end(), [](const auto &entry) {
        return entry.second.payload == Payload::Received
            && entry.second.transfer->length > usbsock::kQuickAnswerMax;
    });
}

void SimConnection::service()
{
    {
        std::lock_guard read(readMutex_);
        if (ended_)
            return;
        Sent sent;
        {
            std::lock_guard lock(sendMutex_);
            sent = flush();
        }
        const bool alive = readReady();
        /* A Wake read after the flush tells of room the flush did not find. */
        if (alive && sent == Sent::Full && std::exchange(roomWoken_, false)) {
            std::lock_guard lock(sendMutex_);
            sent = flush();
        }
        if (!alive || sent == Sent::Gone)
            lose();
        else
            takeAbort();
    }
    drainAborts();
}

/* A thread that sleeps on the socket is woken for what the server writes into the answer box
 * meanwhile; it does not sleep when the box holds a completion already. */
bool SimConnection::prepareSleep()
{
    if (!answerBox_)
        return true;
    ring_.clientAsleep().fetch_add(1, std::memory_order_seq_cst);
    if (!ring_.answerBox().holds())
        return true;
    endSleep();
    return false;
}

void SimConnection::endSleep()
{
    if (answerBox_)
        ring_.clientAsleep().fetch_sub(1, std::memory_order_seq_cst);
}

/* Takes the next completion from the answer box, if it holds one (`taken`); false when the
 * server broke the format. readMutex_ held, no train being read: the completions in the box
 * were all sent before those waiting on the socket. */
bool SimConnection::takeFromAnswerBox(bool &taken)
{
    taken = false;
    if (!answerBox_)
        return true;
    MessageHeader message;
    switch (ring_.answerBox().take(message, boxed_)) {
    case usbsock::Boxed::Empty:
        return true;
    case usbsock::Boxed::Broken:
        PLOG(SimSocket, Error) << "the answer box of " << path_ << " is broken";
        return false;
    case usbsock::Boxed::Message:
        break;
    }
    taken = true;
    /* A completion in the box carries its payload, or says where in the ring it is. */
    if (message.dataSize != boxed_.size()) {
        PLOG(SimSocket, Error) << "completion of transfer " << message.id
                               << " in the answer box of " << path_ << " without its payload";
        return false;
    }
    return takeCompletion(message, boxed_.data(), static_cast<ssize_t>(boxed_.size()));
}

/* Takes every completion the answer box holds; false when the server broke the format. */
bool SimConnection::emptyAnswerBox()
{
    for (bool taken = true; taken;) {
        if (!takeFromAnswerBox(taken))
            return false;
    }
    return true;
}

/* Reads what has arrived, at most kPassMessages messages besides the data of the trains
 * (which their first message bounds), so that a peer that sends without end holds no wait
 * beyond its time-out; false when the connection ended or broke the format. */
bool SimConnection::readReady()
{
    for (int messages = 0; messages < kPassMessages; messages += train_.active ? 0 : 1) {
        takeAbort();
        /* Rung once the answers were in the box or the socket: what it counts before the look
         * must be found there. */
        const uint64_t rung = ring_ ? ring_.answers().load(std::memory_order_acquire) : 0;
        if (!train_.active) {
            bool taken = false;
            if (!takeFromAnswerBox(taken))
                return false;
            if (taken) {
                if (!doorbellRang())
                    return true;
                continue;
            }
        }
        MessageHeader message;
        /* A first message may carry its payload inline: scratch_ takes it. */
        uint8_t *room = scratch_.data();
        size_t roomSize = usbsock::kInlineMax;
        if (train_.active) {
            room = train_.into ? train_.into->buffer + train_.offset : scratch_.data();
            roomSize = train_.into ? train_.first.dataSize - train_.offset : scratch_.size();
        }
        const ssize_t got = usbsock::receiveParts(fd_.get(), message, room, roomSize, MSG_DONTWAIT);
        if (got == usbsock::kNothingYet) {
            if (!train_.active && rung > answersRead_.load(std::memory_order_relaxed)) {
                PLOG(SimSocket, Error) << "the doorbell of " << path_ << " counts " << rung
                                       << " answers, but " << answersRead_ << " came";
                return false;
            }
            return true;
        }
        if (!train_.active && got == 0 && message.kind == MessageKind::Wake) {
            roomWoken_ = true;
            continue;
        }
        /* The box holds nothing sent after what comes on the socket until the client has
         * read that: what it holds goes first, and so do completions posted before the
         * server ended the connection. */
        if (!train_.active && !emptyAnswerBox())
            return false;
        if (got < 0)
            return false;
        if (train_.active) {
            if (!takeData(message, got))
                return false;
        } else {
            if (!takeCompletion(message, scratch_.data(), got))
                return false;
            /* The server may write the next ones into the answer box again. */
            if (answerBox_)
                ring_.socketAnswersRead().store(++socketAnswersRead_, std::memory_order_release);
        }
        /* The doorbell tells that nothing more was sent, which spares the receive that would
         * find nothing; a pass still reads at least one message, so a server that does not
         * ring is read all the same. */
        if (!train_.active && !doorbellRang() && ring_)
            return true;
    }
    return true;
}

/* Takes the completed transfer out of flight, and its answer: inline (`got` bytes at
 * inlineBytes) or from the ring at once, or by starting to read its train. */
bool SimConnection::takeCompletion(const MessageHeader &message, const uint8_t *inlineBytes,
                                   ssize_t got)
{
    if (message.kind != MessageKind::Completion) {
        PLOG(SimSocket, Error) << "unexpected message " << static_cast<int>(message.kind)
                               << " from " << path_;
        return false;
    }
    answersRead_.fetch_add(1, std::memory_order_relaxed);
    const bool inRing = message.flags == usbsock::kInRing;
    const bool inline_ = message.flags == usbsock::kInline;
    if ((message.flags != 0 && !inRing && !inline_) || (inRing && (!ring_ || message.dataSize))
        || got != (inline_ ? static_cast<ssize_t>(message.dataSize) : 0)) {
        PLOG(SimSocket, Error) << "malformed completion of transfer " << message.id;
        return false;
    }
    /* Win32 errors fit 16 bits; a larger one would be cut to another, or to success. */
    if (message.error > 0xFFFF) {
        PLOG(SimSocket, Error) << "completion of transfer " << message.id << " with error "
                               << message.error << ", which is none";
        return false;
    }
    InFlight entry {nullptr, Payload::None};
    {
        std::lock_guard send(sendMutex_);
        std::lock_guard lock(mutex_);
        const auto it = inFlight_.find(message.id);
        if (it != inFlight_.end()) {
            /* The caller may free what is still to be sent once its transfer has completed. */
            if (std::any_of(queue_.begin(), queue_.end(), [&](const Outgoing &out) {
                    return out.header.id == message.id && out.header.kind != MessageKind::Cancel;
                })) {
                PLOG(SimSocket, Error)
                    << "completion of transfer " << message.id << " before its request went";
                return false;
            }
            entry = it->second;
            inFlight_.erase(it);
            receivingId_ = message.id;
            abortReceiving_ = false;
        } else if (!dropped_.erase(message.id)) {
            PLOG(SimSocket, Error) << "completion of unknown transfer " << message.id;
            return false;
        }
    }
    train_ = Train {message, entry.transfer, 0, true};
    if (UsbTransfer *transfer = entry.transfer) {
        const uint32_t carried = inRing ? message.length : message.dataSize;
        const bool fits = carried <= transfer->length && message.length <= transfer->length;
        const uint32_t expected = entry.payload == Payload::Received ? message.length : 0;
        if (!fits || carried != expected) {
            if (!fits) {
                PLOG(SimSocket, Error) << "completion of transfer " << message.id << " overflows";
            } else {
                PLOG(SimSocket, Error) << "completion of transfer " << message.id << " carries "
                                       << carried << " bytes of data, not " << expected;
            }
            return false;
        }
    }
    if (inRing)
        return takeFromRing(message, entry.transfer);
    if (inline_ && entry.transfer)
        std::memcpy(entry.transfer->buffer, inlineBytes, message.dataSize);
    if (inline_ || message.dataSize == 0)
        finishTrain();
    return true;
}

/* Copies an answer out of the ring (unless its transfer was dropped) and gives its room back;
 * false when it is not where the server must have put it. */
bool SimConnection::takeFromRing(const MessageHeader &message, UsbTransfer *transfer)
{
    uint32_t offset = 0;
    const uint64_t next = usbsock::ringPlace(ringConsumed_, message.length, offset);
    if (message.length > usbsock::kRingBytes || message.offset != offset) {
        PLOG(SimSocket, Error) << "answer of transfer " << message.id << " outside its ring";
        return false;
    }
    if (transfer)
        std::memcpy(transfer->buffer, ring_.bytes() + offset, message.length);
    ringConsumed_ = next;
    ring_.consumed().store(next, std::memory_order_release);
    finishTrain();
    return true;
}

bool SimConnection::takeData(const MessageHeader &part, ssize_t got)
{
    const MessageHeader &first = train_.first;
    if (got <= 0 || part.kind != MessageKind::Data || part.id != first.id
        || part.offset != train_.offset
        || static_cast<size_t>(got) > first.dataSize - train_.offset)
        return false;
    train_.offset += static_cast<uint32_t>(got);
    if (train_.offset == first.dataSize)
        finishTrain();
    return true;
}

void SimConnection::finishTrain()
{
    const Train train = train_;
    train_ = Train {};
    {
        std::lock_guard lock(mutex_);
        receivingId_ = 0;
        abortReceiving_ = false;
    }
    if (train.into)
        train.into->done(*train.into, train.first.error, train.first.length);
}

/* Completes everything with ERROR_DEVICE_NOT_CONNECTED; nothing more goes either way.
 * readMutex_ held. */
void SimConnection::lose()
{
    UsbTransfer *receiving = train_.into;
    train_ = Train {};
    {
        std::lock_guard send(sendMutex_);
        queue_.clear();
        outputQueued_ = false;
    }
    std::map<uint64_t, InFlight> orphans;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        orphans.swap(inFlight_);
        dropped_.clear();
        receivingId_ = 0;
        abortReceiving_ = false;
        if (!closing_) {
            PLOG(SimSocket, Info) << "connection to " << path_ << " lost";
        }
    }
    /* The peer may still be reading. */
    shutdown(fd_.get(), SHUT_RDWR);
    if (receiving)
        receiving->done(*receiving, ERROR_DEVICE_NOT_CONNECTED, 0);
    for (auto &[id, entry] : orphans)
        entry.transfer->done(*entry.transfer, ERROR_DEVICE_NOT_CONNECTED, 0);
}

void SimConnection::close()
{
    std::lock_guard read(readMutex_);
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        ended_ = true;
    }
    shutdown(fd_.get(), SHUT_RDWR);
}

} // namespace platform::device
