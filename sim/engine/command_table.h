/*
 * The engine's command set: one handler per opcode, and per data type for READ and SEND,
 * working on the scanner state. The engine decodes the block, runs the handler with the data
 * a write command received, and frames the reply for the transport.
 *
 * Decisions: an unknown opcode answers CHECK 5/20/00, an unknown data type or a bad control
 * or qualifier 5/24/00, a SEND whose fixed head or length disagrees 5/1A/00, a bad value
 * inside a block 5/26/00. RESERVE 0 feeds the page of the stored window (the feeder's next
 * sheet, or the flatbed's), READ of image data delivers it (sim::PageScan), RELEASE 0 ends it
 * and counts it in NVRAM; without a page READ of image data answers CHECK 2/04/00 (no scan).
 *
 * Ownership: owns its handlers; borrows the scanner state and the NVRAM store, which outlive
 * it (the engine holds all three).
 *
 * Thread rule: not thread-safe; the engine calls it under its lock.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sim/engine/command.h"
#include "sim/engine/nvram_store.h"
#include "sim/engine/page_scan.h"
#include "sim/engine/read_ahead.h"
#include "sim/engine/scan_window.h"
#include "sim/engine/scanner_state.h"
#include "sim/engine/sense.h"
#include "sim/engine/shared_bytes.h"

namespace sim {

struct Reply {
    std::vector<uint8_t> data; /* read commands: the answer (the engine cuts it to the length) */
    SharedBytes shared; /* in place of data: bytes the engine keeps (image READs) */
    uint8_t status = 0;
    std::optional<Sense> sense; /* with status 2 */
    bool reboot = false; /* the engine restarts after answering */
};

inline Reply checkReply(const Sense &sense)
{
    Reply r;
    r.status = 2;
    r.sense = sense;
    return r;
}

class CommandTable
{
public:
    using Handler = std::function<Reply(const Command &, std::span<const uint8_t> dataOut)>;

    CommandTable(Generation generation, ScannerState &state, NvramStore &nvram);

    Reply execute(const Command &command, std::span<const uint8_t> dataOut);
    /* Installs or replaces the handler of an opcode (dataType empty) or of a READ/SEND data
     * type (opcode is then the READ or SEND opcode of the generation). */
    void setHandler(uint8_t opcode, std::optional<uint16_t> dataType, Handler handler);

    /* The reset command and the power-on reset: volatile state back to its start. */
    void reset();

    /* Once after an image READ, for the next READ of the same length: its data when they
     * are one part of the pattern (`ready`), else what to gather ahead (`gather`). The
     * engine gathers outside its lock; the next image READ takes the gathering only when it
     * asks for those very bytes, and the page's end drops it. */
    struct AheadWork {
        SharedBytes ready;
        std::shared_ptr<ReadAhead> gather;
    };
    AheadWork takeAheadWork();

private:
    using Key = std::pair<uint8_t, int>;
    void registerCommands();
    void registerReads();
    void registerSends();
    void on(uint8_t opcode,
            Reply (CommandTable::*handler)(const Command &, std::span<const uint8_t>));
    void onData(uint8_t opcode, uint16_t type,
                Reply (CommandTable::*handler)(const Command &, std::span<const uint8_t>));

    Condition currentCondition();
    uint8_t mediaStatus() const;

    /* the page of image READs (image_commands.cpp) */
    std::optional<Sense> startPage(const std::optional<ScanWindow> &window);
    void endPage();
    PageSetup pageSetup(const ScanWindow &window) const;
    void jamHeadSheet();
    /* the sheet ledger's record of the open page: its sides now, and its fate when given */
    SheetRecord *openRecord();
    void notePage(std::optional<SheetFate> fate);
    void dropPage();
    /* The page goes (ended, dropped, jammed): so does what was gathered for it. */
    void closePage();

    /* commands */
    Reply testUnitReady(const Command &, std::span<const uint8_t>);
    Reply requestSense(const Command &, std::span<const uint8_t>);
    Reply mediaCheck(const Command &, std::span<const uint8_t>);
    Reply inquiry(const Command &, std::span<const uint8_t>);
    Reply reserveUnit(const Command &, std::span<const uint8_t>);
    Reply releaseUnit(const Command &, std::span<const uint8_t>);
    Reply noData(const Command &, std::span<const uint8_t>);
    Reply setWindowClassic(const Command &, std::span<const uint8_t>);
    Reply setWindowNew(const Command &, std::span<const uint8_t>);
    Reply resetCommand(const Command &, std::span<const uint8_t>);

    /* READ data types */
    Reply readImage(const Command &, std::span<const uint8_t>);
    Reply readCalibrationFormat(const Command &, std::span<const uint8_t>);
    Reply readNvram(const Command &, std::span<const uint8_t>);
    Reply readCalibrationStatus(const Command &, std::span<const uint8_t>);
    Reply readCalibrationSteps(const Command &, std::span<const uint8_t>);
    Reply readBackground(const Command &, std::span<const uint8_t>);
    Reply readLamp(const Command &, std::span<const uint8_t>);
    Reply readButtonStatus(const Command &, std::span<const uint8_t>);
    Reply readDuplexMode(const Command &, std::span<const uint8_t>);
    Reply readLcdHeader(const Command &, std::span<const uint8_t>);
    Reply readLcdStrings(const Command &, std::span<const uint8_t>);

    /* SEND data types */
    Reply sendGamma(const Command &, std::span<const uint8_t>);
    Reply sendFixed(const Command &, std::span<const uint8_t>);
    Reply sendNvram(const Command &, std::span<const uint8_t>);
    Reply sendFirmware(const Command &, std::span<const uint8_t>);
    Reply sendPowerTime(const Command &, std::span<const uint8_t>);
    Reply sendLedNumber(const Command &, std::span<const uint8_t>);
    Reply sendLcdDisplay(const Command &, std::span<const uint8_t>);
    Reply sendPaperControl(const Command &, std::span<const uint8_t>);
    Reply sendCalibrationStep(const Command &, std::span<const uint8_t>);

    Generation generation_;
    ScannerState &state_;
    NvramStore &nvram_;
    std::map<Key, Handler> handlers_;
    std::optional<PageScan> page_;
    std::shared_ptr<const RasterPattern> pattern_; /* of the last raw page: the next may share it */
    std::optional<uint32_t> nextImageRead_; /* the length of an image READ just answered */
    std::shared_ptr<ReadAhead> ahead_; /* for the next image READ of the open page */
};

} // namespace sim
