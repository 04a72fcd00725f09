/*
 * What the simulated scanner holds between commands: its inquiry record, conditions, the
 * pending sense, the stored window and blocks, calibration, firmware and button state. The
 * command table reads and changes it; the engine scripts and inspects it.
 *
 * Decisions: conditions other than the not-ready count and the unit attention are sticky
 * until cleared; the feeder holds paper by default: `paper` is an unlimited supply of default
 * sheets behind the sheets loaded (loading sheets ends that supply, so the feeder is empty
 * once they are scanned); a calibration step finishes at the first
 * status read unless calibrationStepPolls says otherwise; the engine holds two LCD strings.
 *
 * Thread rule: plain data; the engine guards it with its lock.
 */
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/engine/sense.h"
#include "sim/engine/sheet.h"
#include "sim/engine/sheet_ledger.h"

namespace sim {

constexpr const char *kEngineExifMake = "DAMSUR";

struct ScannerState {
    std::vector<uint8_t> inquiry;
    /* What SET WINDOW accepts: 50 dpi to maxResolution; sizes in 1/1200 inch, as the
     * profile's inquiry gives them in 1/300. */
    uint32_t maxResolution = 1200;
    uint32_t maxWidth = 2550 * 4;
    uint32_t flatbedMaxLength = 3508 * 4;
    uint32_t feederMaxLength = 35400 * 4;

    /* Sense of the last CHECK CONDITION, until a REQUEST SENSE takes it. */
    std::optional<Sense> pendingSense;
    std::array<bool, size_t(Condition::Ready)> conditions {};
    uint32_t notReadyCount = 0; /* the next readiness queries answer not ready */
    bool unitAttention = false; /* one-shot */
    bool unitAttentionOnReset = false;

    bool paper = true; /* an unlimited supply of default sheets behind `feeder` */
    std::deque<Sheet> feeder; /* sheets loaded, scanned front first */
    Sheet flatbed; /* what lies on the glass; it stays there */
    uint32_t pagesScanned = 0; /* sheets fed since the engine's start: the pattern's page */
    uint32_t loadedSheetsTaken = 0; /* of the sheets loaded, since the engine's start */
    std::vector<SheetRecord> ledger; /* every sheet taken (sheet_ledger.h) */
    uint8_t trayBits = 0; /* MEDIA CHECK bits 0x10 / 0x20 */
    bool calibrationSheet = false;
    uint32_t lampWarmingReads = 0; /* lamp status reads that still answer "warming" */
    bool darkBackground = false;

    std::vector<uint8_t> window; /* the last SET WINDOW block, as received */
    uint16_t feederCode = 0; /* of the last New window */
    bool jobOpen = false;
    bool pageOpen = false;
    /* SEND blocks as received, by (data type, channel); the channel is 0 but for gamma. */
    std::map<std::pair<uint16_t, uint16_t>, std::vector<uint8_t>> blocks;

    uint16_t calibrationSteps = 4;
    uint32_t calibrationStepPolls = 0; /* status reads a running step answers "running" */
    bool stepRunning = false;
    uint32_t stepPollsLeft = 0;
    uint32_t stepsStarted = 0;

    std::vector<uint8_t> firmwareImage; /* received, waiting for its information block */
    std::vector<std::vector<uint8_t>> flashedImages;
    bool rebootAfterFlash = false;

    std::array<uint8_t, 16> buttonStatus {};
    /* While set, an interrupt wait that finds no record completes at once with 0 bytes. */
    bool emptyInterrupts = false;
    uint32_t interruptWaits = 0; /* interrupt transfers submitted since the engine's start */
    uint8_t duplexMode = 0;
    uint16_t duplexLines = 16;

    /* MCUs per JPEG restart segment (transfer mode 6): by default the interval the driver's
     * header announces, so that its file decodes as the engine encoded it. */
    uint32_t restartInterval = 0xFFFF;
    /* What the line-length probe (REQUEST SENSE during a cropped page) reports instead of
     * the window's bytes per line. */
    std::optional<uint32_t> probedBytesPerLine;
    /* The Exif entries of a whole JPEG file (Inquiry engine-header bit); no Make when empty. */
    std::optional<std::string> exifMake = std::string(kEngineExifMake);
    std::string exifModel = "ORBIT SCANNER";

    uint16_t lcdStrings = 2;
    std::optional<uint16_t> lcdHeaderCount; /* a count that disagrees with the strings */

    bool nvramLongHead = true; /* 00 00 02 size16 + record; else 00 00 00 size8 + record */
    std::optional<uint32_t> nvramAnswerSize; /* the block cut or padded to this size */

    /* The next image READs the engine gathered ahead on its timer thread; those the READ
     * took (waiting for a gathering under way); those dropped for a READ that asked for other
     * bytes or a page that ended. A READ that comes before the gathering starts gathers
     * itself, counted in neither. */
    struct ReadsAhead {
        uint32_t gathered = 0;
        uint32_t taken = 0;
        uint32_t dropped = 0;
    } readsAhead;

    bool feederHasPaper() const { return paper || !feeder.empty() || calibrationSheet; }
};

} // namespace sim
