/*
 * The transport state machine: descriptor blocks in, data phases, status packets on the
 * bulk-in queue, pipe resets, stalls, hangs, delays and disconnects.
 *
 * Decisions: a data-out phase may come in several writes; a write beyond the announced
 * length is a violation. A short data injection on a write command accepts that many bytes
 * of the write and ends the data phase there. A stall in the data or status phase ends the
 * command when the read reaches it (the client resets its pipes after a failure). A reboot
 * after a firmware flash, and a disconnect in mid-data, take effect when the client has read
 * the packet before them; a reboot comes back after 100 ms. The endless stream fills reads
 * with 0x5A.
 */
#include <algorithm>

#include "platform/base/log.h"
#include "platform/base/winerror.h"

#include "sim/engine/engine_impl.h"

PLATFORM_LOG_CATEGORY(Transport, "Sim.Transport")

namespace sim {

namespace {

// The delay before a device that reboots after a firmware flash comes back; it is used for status
// packets of a reply.reboot.
constexpr uint32_t kRebootMs = 100;
constexpr uint8_t kEndlessByte = 0x5A;

} // namespace

// Completions are only gathered here. run() calls them later, after withEffects has released the
// engine's lock.
void Effects::complete(TransferDone done, uint32_t error, uint32_t bytes, std::vector<uint8_t> data)
{
    completions.push_back({std::move(done), error, bytes, SharedBytes::own(std::move(data))});
}

void Effects::completeShared(TransferDone done, SharedBytes data)
{
    const auto bytes = uint32_t(data.size);
    completions.push_back({std::move(done), 0, bytes, std::move(data)});
}

void Effects::run()
{
    /* Presence first: a client that sees its transfer fail with a lost device finds the
     * device already gone, and a replug it then makes cannot be overtaken by this unplug. */
    if (listener) {
        for (bool p : presence)
            listener(p);
    }
    presence.clear();
    for (auto &c : completions)
        c.done(c.error, c.bytes, c.data.span());
    completions.clear();
    // Answers gathered ahead go out last, after the completion of the READ whose packet carried
    // them.
    if (aheadListener) {
        for (const AnswerAhead &ahead : aheads)
            aheadListener(ahead);
    }
    aheads.clear();
}

void Engine::Impl::submitLocked(uint64_t connection, uint64_t id, TransferRequest &request,
                                TransferDone &done, Effects &fx)
{
    // An unknown connection id fails with invalid handle. A connection opened before the latest
    // unplug carries an old epoch and fails as not connected, as does any transfer while the
    // device is away.
    auto it = connections.find(connection);
    if (it == connections.end()) {
        fx.complete(std::move(done), ERROR_INVALID_HANDLE);
        return;
    }
    if (!present || it->second != epoch) {
        fx.complete(std::move(done), ERROR_DEVICE_NOT_CONNECTED);
        return;
    }
    Pending transfer {connection, id, request.inLength, std::move(done)};
    bool isNew = options.generation == Generation::New;

    switch (request.type) {
    case TransferType::Control:
        // New-generation command blocks arrive only as vendor control request 4 (bmRequestType
        // 0x40). They must carry exactly 12 bytes and come only while no command is open.
        if (!isNew || request.bmRequestType != 0x40 || request.bRequest != 4)
            return violation("unexpected control request", std::move(transfer), fx);
        if (request.out.size() != 12)
            return violation("command block of " + std::to_string(request.out.size()) + " bytes",
                             std::move(transfer), fx);
        if (stage != Stage::Idle)
            return violation("command block while a command is open", std::move(transfer), fx);
        return startCommand(request.out, std::move(transfer), fx);

    case TransferType::BulkOut:
        // A bulk-out during a data-out phase is data in either generation. Otherwise the New
        // generation refuses it, and the classic generation takes it as a 10-byte command block.
        if (stage == Stage::DataOut)
            return acceptData(request.out, std::move(transfer), fx);
        if (isNew)
            return violation("bulk-out without a data-out phase", std::move(transfer), fx);
        if (stage != Stage::Idle)
            return violation("command block while a command is open", std::move(transfer), fx);
        if (request.out.size() != 10)
            return violation("command block of " + std::to_string(request.out.size()) + " bytes",
                             std::move(transfer), fx);
        return startCommand(request.out, std::move(transfer), fx);

    case TransferType::BulkIn:
        bulkInReads.push_back(std::move(transfer));
        return serveBulkIn(fx);

    case TransferType::InterruptIn:
        // Counts each interrupt read the driver posts, whether or not it is served.
        ++scanner.interruptWaits;
        interruptReads.push_back(std::move(transfer));
        return serveInterrupt(fx);

    case TransferType::ResetPipe:
        return resetPipe(request.pipe, std::move(transfer), fx);
    }
    // Reached only for a type that none of the switch's cases handles, since every case returns.
    fx.complete(std::move(transfer.done), ERROR_INVALID_PARAMETER);
}

void Engine::Impl::violation(const std::string &reason, Pending transfer, Effects &fx)
{
    // Counts the fault, aborts any open command and fails the transfer with a general failure. The
    // engine is left Idle for the next command block.
    ++violations;
    violationReasons.push_back(reason);
    PLOG(Transport, Warn) << "protocol violation: " << reason;
    abortCommand();
    fx.complete(std::move(transfer.done), ERROR_GEN_FAILURE);
}

void Engine::Impl::abortCommand()
{
    if (stage == Stage::Idle)
        return;
    uint64_t serial = open.serial;
    // Drops only the queued packets of the open command, found by its serial; packets of other
    // commands stay.
    std::erase_if(bulkIn, [serial](const Packet &p) { return p.serial == serial; });
    stage = Stage::Idle;
    open = {};
}

void Engine::Impl::startCommand(std::span<const uint8_t> cdb, Pending transfer, Effects &fx)
{
    Command command = parseCommand(options.generation, cdb);
    // The command is logged before any injected action applies, so stalled, hung or disconnected
    // commands still appear with their serial.
    CommandRecord record;
    record.serial = nextSerial++;
    record.opcode = command.opcode;
    record.dataType = command.dataType;
    record.length = command.length;
    record.time = sinceStart();
    record.cdb = command.cdb;
    log.add(record);

    std::optional<uint16_t> type;
    // Rules match on the data type only for READ and SEND; other commands match on the opcode
    // alone.
    if (command.isRead || command.isSend)
        type = command.dataType;
    auto action = rules.match(command.opcode, type);
    if (action) {
        using Kind = Action::Kind;
        bool commandPhase = action->phase == Phase::Command;
        // A command-phase stall fails the command block itself and opens nothing, so the stage
        // stays Idle.
        if (action->kind == Kind::Stall && commandPhase) {
            fx.complete(std::move(transfer.done), ERROR_GEN_FAILURE);
            return;
        }
        if (action->kind == Kind::Hang && commandPhase) {
            // A command-phase hang parks the block transfer without completing it; the takePending
            // of an unplug ends it.
            parked.push_back(std::move(transfer));
            return;
        }
        // A disconnect that is not mid-data drops the device at the command block, whatever phase
        // the action names.
        if (action->kind == Kind::Disconnect && !action->midData) {
            fx.complete(std::move(transfer.done), ERROR_DEVICE_NOT_CONNECTED);
            unplugLocked(action->reconnectMs, fx);
            return;
        }
    }
    // The command block is acknowledged with its full length before the data or answer phase
    // begins.
    fx.complete(std::move(transfer.done), 0, uint32_t(cdb.size()));
    open = OpenCommand {command, record.serial, action, {}};
    // Only an outgoing command with a nonzero length waits for data; a zero-length command is
    // answered at once.
    if (command.direction == Direction::Out && command.length > 0) {
        stage = Stage::DataOut;
        return;
    }
    stage = Stage::Answering;
    answer(fx);
}

void Engine::Impl::acceptData(const std::vector<uint8_t> &bytes, Pending transfer, Effects &fx)
{
    using Kind = Action::Kind;
    auto &action = open.action;
    // The open command's action applies to this write when it belongs to the data phase, or when
    // it is a short-data or mid-data disconnect injection.
    bool dataAction = action
        && (action->phase == Phase::Data || action->kind == Kind::ShortData
            || (action->kind == Kind::Disconnect && action->midData));
    if (dataAction && action->kind == Kind::Stall) {
        abortCommand();
        fx.complete(std::move(transfer.done), ERROR_GEN_FAILURE);
        return;
    }
    if (dataAction && action->kind == Kind::Hang) {
        // The hang is spent: the action is cleared so answer() no longer sees it, and this write
        // stays parked.
        action.reset();
        parked.push_back(std::move(transfer));
        return;
    }
    if (dataAction && action->kind == Kind::Disconnect) {
        // reconnectMs is copied first because action refers into open, which unplugLocked clears
        // through abortCommand.
        auto reconnect = action->reconnectMs;
        fx.complete(std::move(transfer.done), ERROR_DEVICE_NOT_CONNECTED);
        unplugLocked(reconnect, fx);
        return;
    }
    // Example: a 96-byte command with 60 bytes already in has 36 left, so a write of 40 is a
    // violation and aborts the command.
    size_t remaining = open.command.length - open.dataOut.size();
    if (bytes.size() > remaining)
        return violation("data-out of " + std::to_string(bytes.size()) + " bytes, "
                             + std::to_string(remaining) + " announced",
                         std::move(transfer), fx);
    size_t accepted = bytes.size();
    bool shortData = dataAction && action->kind == Kind::ShortData;
    // With short data of 10, a 96-byte write accepts 10 bytes, and the check below then ends the
    // data phase at once.
    if (shortData)
        accepted = std::min<size_t>(accepted, action->value);
    open.dataOut.insert(open.dataOut.end(), bytes.begin(), bytes.begin() + long(accepted));
    // The log shows how many data-out bytes this command has received so far.
    if (auto *record = log.find(open.serial))
        record->dataBytes = uint32_t(open.dataOut.size());
    fx.complete(std::move(transfer.done), 0, uint32_t(accepted));
    if (open.dataOut.size() < open.command.length && !shortData)
        return;
    stage = Stage::Answering;
    answer(fx);
}

void Engine::Impl::answer(Effects &fx)
{
    using Kind = Action::Kind;
    const Command &command = open.command;
    std::optional<Action> action = open.action;
    /* An injected CHECK replaces the command: it has no effect on the scanner. */
    Reply reply = action && action->kind == Kind::Check ? checkReply(action->sense)
                                                        : table.execute(command, open.dataOut);
    // An injected status byte overrides the reply's status and drops its sense, so no pending
    // sense follows.
    if (action && action->kind == Kind::StatusByte) {
        reply.status = uint8_t(action->value);
        reply.sense.reset();
    }

    // Work the table queued while executing, such as an image READ to gather ahead, is handed to
    // the timer thread.
    CommandTable::AheadWork ahead = table.takeAheadWork();
    if (ahead.gather)
        gatherAhead(std::move(ahead.gather));

    bool dataIn = command.direction == Direction::In && command.length > 0;
    SharedBytes data;
    if (dataIn) {
        data = reply.shared.empty() ? SharedBytes::own(std::move(reply.data)) : reply.shared;
        // A CHECK with no data still sends one zero byte, so a data-in phase is never empty.
        if (reply.status == 2 && data.empty())
            data = SharedBytes::own({0});
        // Cut to the announced length and then to any short-data count. Example: a 200-byte reply
        // to a 100-byte READ with short data 30 sends 30 bytes.
        data.size = std::min<size_t>(data.size, command.length);
        if (action && action->kind == Kind::ShortData)
            data.size = std::min<size_t>(data.size, action->value);
    }
    // The sense is kept for the driver's REQUEST SENSE only when the status is CHECK (2).
    if (reply.status == 2 && reply.sense)
        scanner.pendingSense = reply.sense;

    // New-generation status packets are three bytes with the status last; classic ones are the
    // status byte alone.
    std::vector<uint8_t> status = options.generation == Generation::New
        ? std::vector<uint8_t> {0, 0, reply.status}
        : std::vector<uint8_t> {reply.status};
    const size_t statusLength = status.size();
    if (action && action->kind == Kind::ShortStatus)
        status.resize(std::min<size_t>(status.size(), action->value));

    uint64_t serial = open.serial;
    std::vector<Packet> packets;
    auto dataPacket = [&] {
        Packet p;
        p.bytes = std::move(data);
        p.serial = serial;
        // The data packet carries the answer gathered ahead, which goes to the listener once the
        // packet has been fully read.
        p.nextRead = std::move(ahead.ready);
        return p;
    };
    auto marker = [&](Packet::Kind kind) {
        Packet p;
        p.kind = kind;
        p.serial = serial;
        return p;
    };
    bool hangData = action && action->kind == Kind::Hang && action->phase == Phase::Data;
    bool hangStatus = action && action->kind == Kind::Hang && action->phase == Phase::Status;
    bool stallData = action && action->kind == Kind::Stall && action->phase == Phase::Data;
    bool stallStatus = action && action->kind == Kind::Stall && action->phase == Phase::Status;
    bool midData = action && action->kind == Kind::Disconnect && action->midData;

    if (hangData) {
        /* nothing comes; a bulk-in reset ends the command */
    } else if (stallData && dataIn) {
        packets.push_back(marker(Packet::Kind::Stall));
    } else if (midData && dataIn) {
        // Mid-data disconnect: the data is cut to the action's count, and the device leaves once
        // the client has read it. No status follows.
        Packet p = dataPacket();
        p.bytes.size = std::min<size_t>(p.bytes.size, action->value);
        p.thenUnplug = true;
        p.reconnectMs = action->reconnectMs;
        packets.push_back(std::move(p));
    } else {
        if (dataIn)
            packets.push_back(dataPacket());
        // A data stall on a command without a data-in phase shows up in the status phase instead.
        if (stallStatus || (stallData && !dataIn)) {
            packets.push_back(marker(Packet::Kind::Stall));
        } else if (!hangStatus) {
            Packet p = marker(Packet::Kind::Status);
            // The status is recorded for the log only when short status left the packet uncut.
            if (status.size() == statusLength)
                p.status = reply.status;
            p.bytes = SharedBytes::own(std::move(status));
            // After a firmware flash the device reboots once its status is read, and it returns
            // after kRebootMs.
            if (reply.reboot) {
                p.thenUnplug = true;
                p.reconnectMs = kRebootMs;
            }
            packets.push_back(std::move(p));
        }
    }

    // A delay holds back all packets of the answer. If a pipe reset, an abort or an unplug ends
    // this command meanwhile, the check on stage and serial discards them.
    if (action && action->kind == Kind::Delay) {
        runLater(std::chrono::milliseconds(action->value),
                 [this, serial, packets = std::move(packets)](Effects &later) mutable {
                     if (stage != Stage::Answering || open.serial != serial)
                         return;
                     for (auto &p : packets)
                         bulkIn.push_back(std::move(p));
                     serveBulkIn(later);
                 });
        return;
    }
    for (auto &p : packets)
        bulkIn.push_back(std::move(p));
    serveBulkIn(fx);
}

void Engine::Impl::serveBulkIn(Effects &fx)
{
    // Pending reads are served in order while packets or the endless stream supply bytes; with
    // neither, they wait.
    while (present && !bulkInReads.empty()) {
        if (bulkIn.empty()) {
            if (!endlessStream)
                return;
            Pending read = std::move(bulkInReads.front());
            bulkInReads.pop_front();
            /* One stream buffer, grown by replacement: completions in flight keep theirs. */
            if (!endlessBytes || endlessBytes->size() < read.inLength)
                endlessBytes
                    = std::make_shared<const std::vector<uint8_t>>(read.inLength, kEndlessByte);
            fx.completeShared(std::move(read.done), SharedBytes {endlessBytes, 0, read.inLength});
            continue;
        }
        Pending read = std::move(bulkInReads.front());
        bulkInReads.pop_front();
        Packet &front = bulkIn.front();
        if (front.kind == Packet::Kind::Stall) {
            // A stall ends the open command only if the marker is that command's own; the read
            // fails either way.
            bool ours = stage != Stage::Idle && front.serial == open.serial;
            bulkIn.pop_front();
            if (ours)
                abortCommand();
            fx.complete(std::move(read.done), ERROR_GEN_FAILURE);
            continue;
        }
        // A packet may span several reads, tracked by taken. Example: a 400-byte packet read 100
        // bytes at a time takes four reads.
        size_t n = std::min<size_t>(read.inLength, front.bytes.size - front.taken);
        SharedBytes bytes = front.bytes.part(front.taken, n);
        front.taken += n;
        // Data bytes count toward the command's log record; serial 0 is skipped.
        if (front.kind == Packet::Kind::Data && front.serial != 0) {
            if (auto *record = log.find(front.serial))
                record->dataBytes += uint32_t(n);
        }
        fx.completeShared(std::move(read.done), std::move(bytes));
        if (front.taken < front.bytes.size)
            continue;
        Packet done = std::move(front);
        bulkIn.pop_front();
        if (!done.nextRead.empty())
            fx.aheads.push_back({read.connection, done.nextRead.buffer, done.nextRead.span()});
        if (done.kind == Packet::Kind::Status && done.status >= 0) {
            if (auto *record = log.find(done.serial))
                record->status = done.status;
        }
        // Reading the open command's status packet ends that command and frees the engine for the
        // next block.
        if (done.kind == Packet::Kind::Status && stage == Stage::Answering
            && done.serial == open.serial) {
            stage = Stage::Idle;
            open = {};
        }
        // The unplug comes only after the packet has been read in full.
        if (done.thenUnplug)
            unplugLocked(done.reconnectMs, fx);
    }
}

void Engine::Impl::gatherAhead(std::shared_ptr<ReadAhead> ahead)
{
    // The gathering runs on the timer thread without the engine lock. The lock is taken only to
    // count a gather that run() reports as done.
    timer.schedule(std::chrono::milliseconds(0), [this, ahead = std::move(ahead)] {
        if (!ahead->run())
            return;
        std::lock_guard lock(mutex);
        ++scanner.readsAhead.gathered;
    });
}

void Engine::Impl::serveInterrupt(Effects &fx)
{
    // Queued interrupt records go to reads in order, each cut to the read's length; the bytes
    // beyond it are lost.
    while (present && !interruptReads.empty() && !interruptRecords.empty()) {
        Pending read = std::move(interruptReads.front());
        interruptReads.pop_front();
        auto record = interruptRecords.front();
        interruptRecords.pop_front();
        size_t n = std::min<size_t>(read.inLength, record.size());
        fx.complete(std::move(read.done), 0, uint32_t(n),
                    std::vector<uint8_t>(record.begin(), record.begin() + long(n)));
    }
    // With emptyInterrupts set, the reads left over complete at once with zero bytes; otherwise
    // they wait for a record.
    while (present && scanner.emptyInterrupts && !interruptReads.empty()) {
        Pending read = std::move(interruptReads.front());
        interruptReads.pop_front();
        fx.complete(std::move(read.done), 0, 0, {});
    }
}

void Engine::Impl::resetPipe(uint32_t pipe, Pending transfer, Effects &fx)
{
    switch (pipe) {
    case kReadDataPipe:
        /* Queued data and status go; the pending sense stays. */
        bulkIn.clear();
        // Every queued packet is cleared, not only the open command's. A command being answered
        // ends, and a command still in data-out is untouched.
        if (stage == Stage::Answering) {
            stage = Stage::Idle;
            open = {};
        }
        break;
    case kWriteDataPipe:
        // A write pipe reset aborts only a command that is still taking data.
        if (stage == Stage::DataOut)
            abortCommand();
        break;
    // An event pipe reset changes nothing and still completes with success.
    case kEventPipe:
        break;
    default:
        // An unknown pipe fails here and returns before the success completion below.
        fx.complete(std::move(transfer.done), ERROR_INVALID_PARAMETER);
        return;
    }
    fx.complete(std::move(transfer.done), 0);
}

// Without a connection id, every pending read and parked transfer is taken; with one, only that
// connection's.
std::vector<Engine::Impl::Pending> Engine::Impl::takePending(std::optional<uint64_t> connection)
{
    std::vector<Pending> taken;
    auto take = [&](auto &list) {
        for (auto it = list.begin(); it != list.end();) {
            if (!connection || it->connection == *connection) {
                taken.push_back(std::move(*it));
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    };
    take(bulkInReads);
    take(interruptReads);
    take(parked);
    return taken;
}

void Engine::Impl::unplugLocked(std::optional<uint32_t> reconnectMs, Effects &fx)
{
    // A second unplug while the device is away does nothing.
    if (!present)
        return;
    PLOG(Transport, Info) << "device leaves";
    present = false;
    // Raising the epoch makes every connection opened before this point fail in submitLocked, even
    // after the device returns.
    ++epoch;
    abortCommand();
    bulkIn.clear();
    // Every pending and parked transfer fails as not connected.
    for (auto &p : takePending(std::nullopt))
        fx.complete(std::move(p.done), ERROR_DEVICE_NOT_CONNECTED);
    fx.presence.push_back(false);
    // With a reconnect delay, the device plugs itself back in on the timer thread.
    if (reconnectMs)
        runLater(std::chrono::milliseconds(*reconnectMs),
                 [this](Effects &later) { plugLocked(later); });
}

void Engine::Impl::plugLocked(Effects &fx)
{
    if (present)
        return;
    PLOG(Transport, Info) << "device returns (power-on reset)";
    // Power-on reset: the command state, queued packets, interrupt records and endless stream are
    // cleared, and the command table is reset. The epoch stays as it is.
    present = true;
    stage = Stage::Idle;
    open = {};
    bulkIn.clear();
    interruptRecords.clear();
    endlessStream = false;
    table.reset();
    fx.presence.push_back(true);
}

void Engine::Impl::runLater(std::chrono::milliseconds after, std::function<void(Effects &)> work)
{
    // The work runs later on the timer thread through withEffects, which takes the engine lock
    // around it.
    timer.schedule(after, [this, work = std::move(work)] { withEffects(work); });
}

void Engine::Impl::withEffects(const std::function<void(Effects &)> &work)
{
    Effects fx;
    {
        std::lock_guard lock(mutex);
        // The work and the copy of the listeners happen under the lock; fx.run() calls them after
        // the lock is released.
        work(fx);
        fx.listener = presenceListener;
        fx.aheadListener = answerAheadListener;
    }
    fx.run();
}

std::chrono::milliseconds Engine::Impl::sinceStart() const
{
    // Milliseconds since start, the time stamp given to each command record.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                 - start);
}

} // namespace sim
