/*
 * The engine's insides, shared by its files: the transport state machine (transport.cpp)
 * and the scripting and inspection surface (engine.cpp).
 *
 * Thread rule: every member but `timer` is guarded by `mutex`. Methods marked "locked" expect
 * it held; they never run completions themselves but add them to an Effects, which the
 * caller runs after unlocking.
 */
#pragma once

#ifndef SIM_ENGINE_BUILDING
#error "sim/engine/engine_impl.h is internal to the engine"
#endif

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/engine/command_table.h"
#include "sim/engine/engine.h"
#include "sim/engine/shared_bytes.h"
#include "sim/engine/timer_thread.h"

namespace sim {

/* Completions and presence changes gathered under the lock, run after it. */
struct Effects {
    struct Completion {
        TransferDone done;
        uint32_t error;
        uint32_t bytes;
        SharedBytes data; /* outlives the lock */
    };
    std::vector<Completion> completions;
    std::vector<bool> presence;
    std::function<void(bool)> listener;
    /* Told after the completions, which carry the answers before them. */
    std::vector<AnswerAhead> aheads;
    std::function<void(const AnswerAhead &)> aheadListener;

    void complete(TransferDone done, uint32_t error, uint32_t bytes = 0,
                  std::vector<uint8_t> data = {});
    /* A read that delivers data, all of them. */
    void completeShared(TransferDone done, SharedBytes data);
    void run();
};

struct Engine::Impl {
    explicit Impl(EngineOptions options);

    struct Pending {
        uint64_t connection;
        uint64_t id;
        uint32_t inLength;
        TransferDone done;
    };

    /* One packet waiting on bulk-in. Markers make the read that reaches them fail (stall)
     * or end the device (disconnect after the packet). */
    struct Packet {
        enum class Kind : uint8_t { Data, Status, Stall } kind = Kind::Data;
        SharedBytes bytes;
        size_t taken = 0;
        uint64_t serial = 0; /* the command it answers; 0 for stale bytes */
        int status = -1; /* a whole status packet: its status byte, logged once it is read */
        bool thenUnplug = false;
        std::optional<uint32_t> reconnectMs;
        /* Data: the next image READ's bytes, told to the transport once these are read. */
        SharedBytes nextRead;
    };

    enum class Stage : uint8_t { Idle, DataOut, Answering };

    struct OpenCommand {
        Command command;
        uint64_t serial = 0;
        std::optional<Action> action;
        std::vector<uint8_t> dataOut;
    };

    /* transport.cpp, locked */
    void submitLocked(uint64_t connection, uint64_t id, TransferRequest &request,
                      TransferDone &done, Effects &fx);
    void startCommand(std::span<const uint8_t> cdb, Pending transfer, Effects &fx);
    void acceptData(const std::vector<uint8_t> &bytes, Pending transfer, Effects &fx);
    void answer(Effects &fx);
    void serveBulkIn(Effects &fx);
    void serveInterrupt(Effects &fx);
    void resetPipe(uint32_t pipe, Pending transfer, Effects &fx);
    /* Gathers the next image READ's data on the timer thread, outside the lock. */
    void gatherAhead(std::shared_ptr<ReadAhead> ahead);
    void violation(const std::string &reason, Pending transfer, Effects &fx);
    void abortCommand();
    void unplugLocked(std::optional<uint32_t> reconnectMs, Effects &fx);
    void plugLocked(Effects &fx);
    /* Takes every pending transfer (of one connection, or all) out of the engine. */
    std::vector<Pending> takePending(std::optional<uint64_t> connection);
    std::chrono::milliseconds sinceStart() const;

    /* Runs work under the lock, then its effects after unlocking. */
    void withEffects(const std::function<void(Effects &)> &work);
    /* The same on the timer thread, after a while. */
    void runLater(std::chrono::milliseconds after, std::function<void(Effects &)> work);

    EngineOptions options;
    mutable std::mutex mutex;

    ScannerState scanner;
    NvramStore nvram;
    CommandTable table;
    InjectionRules rules;
    CommandLog log;
    uint32_t violations = 0;
    std::vector<std::string> violationReasons;

    bool present = true;
    uint64_t epoch = 0;
    std::function<void(bool)> presenceListener;
    std::function<void(const AnswerAhead &)> answerAheadListener;
    std::map<uint64_t, uint64_t> connections; /* id -> epoch it was made in */
    uint64_t nextConnection = 1;

    Stage stage = Stage::Idle;
    OpenCommand open;
    uint64_t nextSerial = 1;
    std::deque<Packet> bulkIn;
    bool endlessStream = false;
    std::shared_ptr<const std::vector<uint8_t>> endlessBytes;
    std::deque<Pending> bulkInReads;
    std::deque<Pending> interruptReads;
    std::vector<Pending> parked; /* hung transfers: only a cancel ends them */
    std::deque<std::array<uint8_t, 16>> interruptRecords;
    std::chrono::steady_clock::time_point start;

    TimerThread timer;
};

} // namespace sim
