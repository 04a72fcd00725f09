/*
 * The simulated scanner engine: one scanner of either protocol generation behind the
 * transfer-level interface of a USB function, with scripting (fault injection, conditions,
 * buttons, malformed records) and inspection (command log, stored blocks, NVRAM, protocol
 * violations) for tests and for the scansim daemon.
 *
 * Transport model: the New generation takes its 12-byte block as a vendor control request
 * (0x40, request 4); the classic generation takes the first 10 bytes written on bulk-out
 * while idle. A command runs idle -> data out (exactly the announced length) or data in (up
 * to the requested length) -> status ([s] classic, [0, 0, s] New) and is open until its
 * status has been read. Bulk-in is a queue of packets: a read takes up to its length of the
 * front packet and leaves the rest; a read with nothing queued waits. A failing read command
 * sends one byte before its status 2.
 *
 * Decisions: a protocol violation counts, aborts the open command and fails the offending
 * transfer with ERROR_GEN_FAILURE. A transfer on an unknown connection gets
 * ERROR_INVALID_HANDLE; a pipe reset of another pipe than the three gets
 * ERROR_INVALID_PARAMETER. Connections opened before a disconnect stay dead (1167) after the
 * reconnect; the reconnect is a power-on reset that keeps NVRAM, conditions and rules.
 * Transfers still pending when the engine is destroyed complete with ERROR_OPERATION_ABORTED.
 *
 * Ownership: the engine owns its state, its pending transfers (until each completes) and its
 * timer thread; callers own the completion callbacks they pass.
 *
 * Thread rule: thread-safe. One mutex guards all engine state; completions and the presence
 * listener run after it is released, never under it. Delays and reconnects run on the
 * engine's own timer thread, joined by the destructor.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/engine/command.h"
#include "sim/engine/command_log.h"
#include "sim/engine/command_table.h"
#include "sim/engine/injection.h"
#include "sim/engine/nvram_store.h"
#include "sim/engine/scanner_state.h"
#include "sim/engine/sheet.h"
#include "sim/usb/usb_function.h"

namespace sim {

struct EngineOptions {
    Generation generation = Generation::New;
    std::string nvramPath; /* empty: not persisted; a relative path lies in the world root */
    bool unitAttentionOnReset = false; /* one unit attention after every reset */
};

class Engine : public UsbFunction
{
public:
    explicit Engine(EngineOptions options = {});
    ~Engine() override;
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    /* UsbFunction */
    uint32_t connect(uint64_t &connection) override;
    void disconnect(uint64_t connection) override;
    void submit(uint64_t connection, uint64_t transferId, TransferRequest request,
                TransferDone done) override;
    void cancel(uint64_t connection, uint64_t transferId) override;
    void setPresenceListener(std::function<void(bool present)> listener) override;
    void setAnswerAheadListener(std::function<void(const AnswerAhead &)> listener) override;

    Generation generation() const;

    /* ---- Fault injection ---- */
    void addRule(const InjectionRule &rule);
    void clearRules();
    size_t ruleCount() const;
    /* The device goes away now (or after `after`), and comes back after `reconnectAfter`. */
    void unplug(std::optional<std::chrono::milliseconds> reconnectAfter = std::nullopt,
                std::chrono::milliseconds after = std::chrono::milliseconds(0));
    /* Comes back now (a power-on reset), or after `after`. */
    void plug(std::chrono::milliseconds after = std::chrono::milliseconds(0));
    bool present() const;
    /* Bytes waiting on bulk-in that belong to no command. */
    void queueStaleBytes(std::vector<uint8_t> bytes);
    /* While on, a bulk-in read that finds nothing queued gets its full length of 0x5A. */
    void setEndlessStream(bool on);

    /* ---- Scenario helpers ---- */
    /* Sets or clears a sticky condition (unit attention: the one-shot); Ready clears all. */
    void setCondition(Condition condition, bool on);
    void notReady(uint32_t queries); /* the next readiness queries answer not ready */
    void coverOpen(bool open) { setCondition(Condition::CoverOpen, open); }
    void lampWarming(uint32_t reads); /* the next lamp status reads answer "warming" */
    void calibrationSheet(bool inserted);
    /* Appends sheets to the feeder and ends its unlimited supply of default sheets (`paper`),
     * so the feeder is empty once they are scanned. */
    void loadSheets(std::vector<Sheet> sheets);
    /* The sheet on the glass; it stays there for every flatbed page. */
    void placeOnFlatbed(Sheet sheet);
    /* Sheets loaded and not yet fed (the unlimited supply not counted). */
    size_t sheetsInFeeder() const;
    /* Queues the interrupt record 0x80 | long << 6 | n, the indices, the function at 6
     * (more than five indices run into byte 6, as on the wire), and shows the press in the
     * button status. */
    void pressButton(const std::vector<uint8_t> &indices, bool longPress, uint8_t function);
    /* Any other scripted state, changed under the engine's lock. */
    void editState(const std::function<void(ScannerState &)> &change);
    /* Installs a handler (see CommandTable::setHandler); it runs under the engine's lock. */
    void setHandler(uint8_t opcode, std::optional<uint16_t> dataType,
                    CommandTable::Handler handler);

    /* ---- Inspection ---- */
    std::vector<CommandRecord> commandLog() const;
    std::string commandLogText() const;
    void clearCommandLog();
    uint32_t violations() const;
    std::vector<std::string> violationReasons() const;
    ScannerState state() const;
    std::vector<uint8_t> window() const;
    std::optional<std::vector<uint8_t>> block(uint16_t dataType, uint16_t channel = 0) const;
    NvramRecord nvram() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace sim
