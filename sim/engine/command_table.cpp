/*
 * Dispatch and the commands that are not READ or SEND: readiness, sense, media check,
 * inquiry, window, reservations and reset.
 *
 * Decisions: the readiness queries (classic TEST UNIT READY, New REQUEST SENSE with byte 11
 * = 1, and a REQUEST SENSE that finds no pending sense) report the current condition; a
 * condition with sense key 0 (no paper) lets the classic TEST UNIT READY pass, as the New
 * readiness test passes on key 0. The New REQUEST SENSE with byte 11 = 1 leaves a pending
 * sense in place; while a page is cropped or straightened its current sense carries the bytes
 * per line in the additional bytes. RESERVE 0 with a feeder window (of either generation) and
 * no paper answers 2/80/03; RELEASE 1 (abort) closes the page and the job and drops the sheet. SET
 * WINDOW checks the block head, 50 to 1200 dpi, a non-empty area inside the feeder's or flatbed's
 * size, and bytes per line against the mode.
 */
#include "sim/engine/command_table.h"

#include <algorithm>

#include "sim/engine/bytes.h"

namespace sim {

// state and nvram are held by reference, so both must outlive the table; every handler is
// registered here.
CommandTable::CommandTable(Generation generation, ScannerState &state, NvramStore &nvram)
    : generation_(generation), state_(state), nvram_(nvram)
{
    registerCommands();
    registerReads();
    registerSends();
}

void CommandTable::on(uint8_t opcode,
                      Reply (CommandTable::*handler)(const Command &, std::span<const uint8_t>))
{
    // Key (opcode, -1) is for commands dispatched by opcode alone; the stored lambda captures
    // this.
    handlers_[{opcode, -1}] = [this, handler](const Command &c, std::span<const uint8_t> d) {
        return (this->*handler)(c, d);
    };
}

void CommandTable::onData(uint8_t opcode, uint16_t type,
                          Reply (CommandTable::*handler)(const Command &, std::span<const uint8_t>))
{
    // Key (opcode, type) is for READ and SEND, which dispatch by data type.
    handlers_[{opcode, type}] = [this, handler](const Command &c, std::span<const uint8_t> d) {
        return (this->*handler)(c, d);
    };
}

void CommandTable::setHandler(uint8_t opcode, std::optional<uint16_t> dataType, Handler handler)
{
    // Replaces any handler already under the key; no data type maps to -1, the same key on() uses.
    handlers_[{opcode, dataType ? int(*dataType) : -1}] = std::move(handler);
}

void CommandTable::registerCommands()
{
    // Only the current generation's opcodes are registered, so the other generation's opcodes
    // answer as invalid. SCAN and OBJECT POSITION succeed with no data.
    if (generation_ == Generation::Classic) {
        on(opcode::kTestUnitReady, &CommandTable::testUnitReady);
        on(opcode::kRequestSense, &CommandTable::requestSense);
        on(opcode::kMediaCheck, &CommandTable::mediaCheck);
        on(opcode::kInquiry, &CommandTable::inquiry);
        on(opcode::kReserveUnit, &CommandTable::reserveUnit);
        on(opcode::kReleaseUnit, &CommandTable::releaseUnit);
        on(opcode::kScan, &CommandTable::noData);
        on(opcode::kSetWindow, &CommandTable::setWindowClassic);
        on(opcode::kObjectPosition, &CommandTable::noData);
    } else {
        on(opcode::kRequestSenseNew, &CommandTable::requestSense);
        on(opcode::kMediaCheckNew, &CommandTable::mediaCheck);
        on(opcode::kInquiryNew, &CommandTable::inquiry);
        on(opcode::kReserveUnitNew, &CommandTable::reserveUnit);
        on(opcode::kReleaseUnitNew, &CommandTable::releaseUnit);
        on(opcode::kSetWindowNew, &CommandTable::setWindowNew);
        on(opcode::kResetNew, &CommandTable::resetCommand);
    }
}

// READ and SEND look up (opcode, data type); a missing entry answers invalid CDB field, and a
// classic READ also needs qualifier 0x0A0D. Every other command looks up (opcode, -1), and a miss
// answers invalid operation code.
Reply CommandTable::execute(const Command &command, std::span<const uint8_t> dataOut)
{
    if (command.isRead || command.isSend) {
        if (generation_ == Generation::Classic && command.isRead && command.qualifier != 0x0A0D)
            return checkReply(senses::invalidCdbField());
        auto it = handlers_.find({command.opcode, int(command.dataType)});
        if (it == handlers_.end())
            return checkReply(senses::invalidCdbField());
        return it->second(command, dataOut);
    }
    auto it = handlers_.find({command.opcode, -1});
    if (it == handlers_.end())
        return checkReply(senses::invalidOpcode());
    return it->second(command, dataOut);
}

void CommandTable::reset()
{
    state_.pendingSense.reset();
    state_.window.clear();
    state_.feederCode = 0;
    state_.jobOpen = false;
    state_.pageOpen = false;
    state_.blocks.clear();
    state_.stepRunning = false;
    state_.firmwareImage.clear();
    // A reset raises unit attention again only when the state is configured to do so.
    state_.unitAttention = state_.unitAttentionOnReset;
    dropPage();
}

// Priority order: unit attention, reported once and then cleared; then a countdown of NotReady
// answers, so notReadyCount 2 gives two NotReady answers before falling through; then the
// lowest-index set condition; otherwise Ready.
Condition CommandTable::currentCondition()
{
    if (state_.unitAttention) {
        state_.unitAttention = false;
        return Condition::UnitAttention;
    }
    if (state_.notReadyCount > 0) {
        --state_.notReadyCount;
        return Condition::NotReady;
    }
    for (size_t i = 0; i < state_.conditions.size(); ++i) {
        if (state_.conditions[i])
            return Condition(i);
    }
    return Condition::Ready;
}

uint8_t CommandTable::mediaStatus() const
{
    // Bit 0 is paper in the feeder; only bits 4-5 of trayBits pass. For example, trayBits 0x3F
    // with paper gives 0x31.
    return uint8_t((state_.feederHasPaper() ? 0x01 : 0) | (state_.trayBits & 0x30));
}

Reply CommandTable::testUnitReady(const Command &command, std::span<const uint8_t> data)
{
    // Control 0x01 turns TEST UNIT READY into a reset.
    if (command.control == 0x01)
        return resetCommand(command, data);
    Sense sense = senseOf(currentCondition());
    // Passes on sense key 0 and otherwise answers CHECK with that sense.
    return sense.key == 0 ? Reply {} : checkReply(sense);
}

Reply CommandTable::requestSense(const Command &command, std::span<const uint8_t>)
{
    // A New REQUEST SENSE with byte 11 = 1 reports the current condition and leaves any pending
    // sense in place; otherwise a pending sense is returned once and cleared.
    bool currentOnly = generation_ == Generation::New && command.cdb[11] == 1;
    Sense sense;
    if (!currentOnly && state_.pendingSense) {
        sense = *state_.pendingSense;
        state_.pendingSense.reset();
    } else {
        sense = senseOf(currentCondition());
        if (page_ && page_->crop())
            sense.additional = state_.probedBytesPerLine.value_or(page_->window().bytesPerLine);
    }
    Reply r;
    r.data = generation_ == Generation::New ? newSenseBlock(sense) : classicSenseRecord(sense);
    return r;
}

Reply CommandTable::mediaCheck(const Command &, std::span<const uint8_t>)
{
    Reply r;
    if (generation_ == Generation::New) {
        // New answers five bytes with the status in byte 4; classic answers the status byte alone.
        r.data.assign(5, 0);
        r.data[4] = mediaStatus();
    } else {
        r.data.assign(1, mediaStatus());
    }
    return r;
}

Reply CommandTable::inquiry(const Command &, std::span<const uint8_t>)
{
    Reply r;
    r.data = state_.inquiry;
    return r;
}

// Control 2 opens the job. Control 0 starts a page; any other value is an invalid field.
Reply CommandTable::reserveUnit(const Command &command, std::span<const uint8_t>)
{
    switch (command.control) {
    case 2:
        state_.jobOpen = true;
        return {};
    case 0: {
        auto window = decodeWindow(generation_, state_.window);
        // Whether the page is fed comes from the stored window when it decodes, and otherwise from
        // the feeder code of the last New SET WINDOW.
        bool feeder = window ? window->feeder : state_.feederCode != 0;
        if (feeder && !state_.feederHasPaper())
            return checkReply(senses::emptyFeeder());
        // A start failure is answered as CHECK with that sense, and pageOpen stays false.
        if (auto failure = startPage(window))
            return checkReply(*failure);
        state_.pageOpen = true;
        return {};
    }
    default:
        return checkReply(senses::invalidCdbField());
    }
}

Reply CommandTable::releaseUnit(const Command &command, std::span<const uint8_t>)
{
    // Control 0 ends the page, 1 aborts by dropping the page and closing the job, and 2 closes
    // only the job.
    switch (command.control) {
    case 0:
        state_.pageOpen = false;
        endPage();
        return {};
    case 1:
        state_.pageOpen = false;
        state_.jobOpen = false;
        dropPage();
        return {};
    case 2:
        state_.jobOpen = false;
        return {};
    default:
        return checkReply(senses::invalidCdbField());
    }
}

Reply CommandTable::noData(const Command &, std::span<const uint8_t>)
{
    return {};
}

Reply CommandTable::resetCommand(const Command &, std::span<const uint8_t>)
{
    reset();
    return {};
}

Reply CommandTable::setWindowClassic(const Command &, std::span<const uint8_t> data)
{
    // Thirty bytes are needed to read the width and length at bytes 22 to 29.
    if (data.size() < 30)
        return checkReply(senses::invalidParameterField());
    uint32_t descriptor = bytes::get16(data, 6);
    // The descriptor length at bytes 6-7 must be 62, 66 or 71 and equal the block size minus 8;
    // for example, 62 needs a 70-byte block.
    bool knownLength = descriptor == 62 || descriptor == 66 || descriptor == 71;
    uint32_t xres = bytes::get16(data, 10), yres = bytes::get16(data, 12);
    uint32_t width = bytes::get32(data, 22), length = bytes::get32(data, 26);
    bool resolutionOk
        = xres >= 50 && xres <= state_.maxResolution && yres >= 50 && yres <= state_.maxResolution;
    if (!knownLength || descriptor + 8 != data.size() || !resolutionOk || width == 0 || length == 0)
        return checkReply(senses::invalidParameterField());
    // The whole block is stored; the classic window leaves feederCode untouched.
    state_.window.assign(data.begin(), data.end());
    return {};
}

Reply CommandTable::setWindowNew(const Command &, std::span<const uint8_t> data)
{
    const Sense bad = senses::invalidParameterField();
    // A New window is exactly 96 bytes with a fixed head: 0 at bytes 0-1, 2 at byte 2, 96 at bytes
    // 3-4 and 1200 at bytes 5-6.
    if (data.size() != 96 || bytes::get16(data, 0) != 0 || data[2] != 2
        || bytes::get16(data, 3) != 96 || bytes::get16(data, 5) != 1200)
        return checkReply(bad);
    uint32_t xStart = bytes::get32(data, 7), yStart = bytes::get32(data, 11);
    uint32_t width = bytes::get32(data, 15), length = bytes::get32(data, 19);
    uint32_t xres = bytes::get16(data, 23), yres = bytes::get16(data, 25);
    uint32_t pixels = bytes::get32(data, 27), bytesPerLine = bytes::get32(data, 35);
    uint32_t mode = bytes::get32(data, 39);
    uint16_t feeder = uint16_t(bytes::get16(data, 43));

    if (xres < 50 || xres > state_.maxResolution || yres < 50 || yres > state_.maxResolution)
        return checkReply(bad);
    uint64_t maxLength = feeder != 0 ? state_.feederMaxLength : state_.flatbedMaxLength;
    // Sums are taken in 64 bits, so start plus extent cannot wrap past the limits. The length
    // limit depends on whether byte 43-44 names the feeder.
    if (width == 0 || length == 0 || uint64_t(xStart) + width > state_.maxWidth
        || uint64_t(yStart) + length > maxLength)
        return checkReply(bad);
    bool lineOk = false;
    // Modes 0x01 and 0x02 pack 8 pixels per byte (2560 pixels need 320 bytes), 0x10 uses one byte
    // per pixel, and 0x80 uses three. Because /3 truncates, 7500 to 7502 bytes all match 2500
    // pixels. An unknown mode fails.
    switch (mode) {
    case 0x01:
    case 0x02:
        lineOk = uint64_t(bytesPerLine) * 8 == pixels;
        break;
    case 0x10:
        lineOk = bytesPerLine == pixels;
        break;
    case 0x80:
        lineOk = bytesPerLine / 3 == pixels;
        break;
    default:
        break;
    }
    // A zero bytes-per-line is rejected even when it matches zero pixels.
    if (!lineOk || bytesPerLine == 0)
        return checkReply(bad);
    // The window and feeder code are stored only after every check, so a rejected window leaves
    // the previous one in place.
    state_.window.assign(data.begin(), data.end());
    state_.feederCode = feeder;
    return {};
}

} // namespace sim
