/*
 * READ and SEND by data type, in both generations: what each read answers and how each
 * block sent is checked and stored.
 *
 * Decisions:
 * - Calibration format: 5100 pixels per line, 2 bytes per channel, 1 line, gains 0x80, the
 *   other fields 0. Background raster: 0xE0 per byte (light), 0x10 when scripted dark.
 *   Duplex mode answers the scripted mode and line count (0 and 16 by default).
 * - Lamp status 1 (ready), 2 while scripted warming reads remain.
 * - Button status: the last press (bytes 0-5) is reported once, byte 6 (the function or
 *   segment number, set by SEND LED NUMBER and by a press) stays.
 * - LCD header: 16-bit 0 at 0, 32-bit 0x00010000 at 4, the count at 8. Strings: entry i holds
 *   16-bit i and the text "String i".
 * - A New SEND of a fixed block checks every head byte the block defines and its length
 *   against the transfer length (5/1A/00); a bad channel, action or firmware information
 *   block is 5/26/00; classic SENDs check the qualifier each builder uses (5/24/00) and the
 *   fixed lengths (5/1A/00).
 * - Power times land in NVRAM at 70 (saving) and 122 (off).
 * - Firmware: an image (more than 32 bytes) is kept until a 10-byte information block
 *   follows; the block must hold the image's byte sum (32-bit little-endian) and its bytes
 *   0-5, else 5/26/00 and the image is dropped; an information block without an image is
 *   5/2C/00. A good pair records the image, takes its bytes 24-27 as the new revision text
 *   and, when scripted, restarts the engine.
 */
#include <numeric>
#include <string>

#include "sim/engine/bytes.h"
#include "sim/engine/command_table.h"
#include "sim/engine/inquiry.h"

namespace sim {

namespace {

// One expected byte of a fixed SEND head: its offset and the value it must hold.
struct HeadByte {
    uint8_t at;
    uint8_t value;
};

// The exact length is checked first, so any offset below length can be read without going out of
// range. For example, headIs(data, 22, {{2, 2}, {3, 22}}) passes only for a 22-byte block whose
// bytes 2 and 3 are 2 and 22.
bool headIs(std::span<const uint8_t> data, size_t length, std::initializer_list<HeadByte> head)
{
    if (data.size() != length)
        return false;
    for (const auto &h : head) {
        if (data[h.at] != h.value)
            return false;
    }
    return true;
}

Reply answer(std::vector<uint8_t> data)
{
    Reply r;
    r.data = std::move(data);
    return r;
}

/* A New fixed read block: `size` bytes, zero but for what the caller fills. */
std::vector<uint8_t> block(size_t size)
{
    return std::vector<uint8_t>(size, 0);
}

} // namespace

// The READ opcode depends on the generation. The data types in the isNew block get no handler in
// Classic, so a Classic READ of one of them falls to execute's unknown-data-type answer.
void CommandTable::registerReads()
{
    bool isNew = generation_ == Generation::New;
    uint8_t op = isNew ? opcode::kReadNew : opcode::kRead;
    onData(op, dtc::kImage, &CommandTable::readImage);
    onData(op, dtc::kCalibration, &CommandTable::readCalibrationFormat);
    onData(op, dtc::kReadNvram, &CommandTable::readNvram);
    onData(op, dtc::kBackgroundRaster, &CommandTable::readBackground);
    onData(op, dtc::kLamp, &CommandTable::readLamp);
    onData(op, dtc::kButtonStatus, &CommandTable::readButtonStatus);
    if (isNew) {
        onData(op, dtc::kCalibrationStatus, &CommandTable::readCalibrationStatus);
        onData(op, dtc::kCalibrationSteps, &CommandTable::readCalibrationSteps);
        onData(op, dtc::kDuplexTransferMode, &CommandTable::readDuplexMode);
        onData(op, dtc::kLcdStringInfoHeader, &CommandTable::readLcdHeader);
        onData(op, dtc::kLcdStringData, &CommandTable::readLcdStrings);
    }
}

// Calibration and the image-processing, paper, power-time and LCD types are New-only. Lamp is a
// Classic-only SEND that uses the shared fixed-block handler.
void CommandTable::registerSends()
{
    bool isNew = generation_ == Generation::New;
    uint8_t op = isNew ? opcode::kSendNew : opcode::kSend;
    onData(op, dtc::kGamma, &CommandTable::sendGamma);
    onData(op, dtc::kMatrix, &CommandTable::sendFixed);
    onData(op, dtc::kJpegQTables, &CommandTable::sendFixed);
    onData(op, dtc::kTruncTail, &CommandTable::sendFixed);
    onData(op, dtc::kTruncHead, &CommandTable::sendFixed);
    onData(op, dtc::kSendNvram, &CommandTable::sendNvram);
    onData(op, dtc::kFlashRam, &CommandTable::sendFirmware);
    onData(op, dtc::kLedNum, &CommandTable::sendLedNumber);
    if (isNew) {
        onData(op, dtc::kImageProcessing, &CommandTable::sendFixed);
        onData(op, dtc::kPaperControl, &CommandTable::sendPaperControl);
        onData(op, dtc::kPowerSavingTimeNew, &CommandTable::sendPowerTime);
        onData(op, dtc::kPowerOffTimeNew, &CommandTable::sendPowerTime);
        onData(op, dtc::kLcdDisplayData, &CommandTable::sendLcdDisplay);
        onData(op, dtc::kCalibration, &CommandTable::sendCalibrationStep);
    } else {
        onData(op, dtc::kLamp, &CommandTable::sendFixed);
        onData(op, dtc::kPowerSavingTime, &CommandTable::sendPowerTime);
        onData(op, dtc::kPowerOffTime, &CommandTable::sendPowerTime);
    }
}

/* ---- READ ---- */

Reply CommandTable::readCalibrationFormat(const Command &, std::span<const uint8_t>)
{
    // In New, a 4-byte head precedes the fields, so the answer is 36 bytes instead of 32. The
    // fields are: a 16-bit 5100 at +0, 2 at +2, 1 at +3, and three 0x80 gains at +6..+8.
    size_t at = generation_ == Generation::New ? 4 : 0;
    auto b = block(at + 32);
    bytes::put16(b, at + 0, 5100);
    b[at + 2] = 2;
    b[at + 3] = 1;
    b[at + 6] = 0x80;
    b[at + 7] = 0x80;
    b[at + 8] = 0x80;
    return answer(std::move(b));
}

Reply CommandTable::readNvram(const Command &, std::span<const uint8_t>)
{
    const auto &record = nvram_.record();
    // In Classic the answer is the bare record. In New it is prefixed by a head whose length field
    // counts the head itself.
    if (generation_ == Generation::Classic)
        return answer({record.begin(), record.end()});
    std::vector<uint8_t> b;
    // With the long head, byte 2 is 2 and the 16-bit length at 3 is 5 plus the record size. With
    // the short head, byte 3 is 4 plus the record size; for example, a 100-byte record gives 104.
    if (state_.nvramLongHead) {
        b = {0, 0, 2, 0, 0};
        bytes::put16(b, 3, uint32_t(5 + record.size()));
    } else {
        b = {0, 0, 0, uint8_t(4 + record.size())};
    }
    b.insert(b.end(), record.begin(), record.end());
    // A scripted size pads with zeros or cuts the answer. The length field is rewritten to that
    // size only when the field itself still fits: with a size of 3, the short head's byte 3 no
    // longer exists, so nothing is rewritten.
    if (state_.nvramAnswerSize) {
        uint32_t size = *state_.nvramAnswerSize;
        b.resize(size, 0);
        if (state_.nvramLongHead && size >= 5)
            bytes::put16(b, 3, size);
        else if (!state_.nvramLongHead && size >= 4)
            b[3] = uint8_t(size);
    }
    return answer(std::move(b));
}

// A SEND of a calibration step starts the step with the scripted poll count. Each poll with polls
// left answers busy (byte 4 = 1) and counts down, and the first poll with none left answers 0 and
// ends the step. For example, 2 polls answer 1, 1, then 0.
Reply CommandTable::readCalibrationStatus(const Command &, std::span<const uint8_t>)
{
    auto b = block(8);
    if (state_.stepRunning) {
        if (state_.stepPollsLeft > 0) {
            --state_.stepPollsLeft;
            b[4] = 1;
        } else {
            state_.stepRunning = false;
        }
    }
    return answer(std::move(b));
}

// The step count is spread one nibble per byte, most significant first. For example, 0x1234
// answers 1, 2, 3, 4, and 16 steps answer 0, 0, 1, 0.
Reply CommandTable::readCalibrationSteps(const Command &, std::span<const uint8_t>)
{
    auto b = block(8);
    uint16_t n = state_.calibrationSteps;
    b[4] = uint8_t(n >> 12 & 0xF);
    b[5] = uint8_t(n >> 8 & 0xF);
    b[6] = uint8_t(n >> 4 & 0xF);
    b[7] = uint8_t(n & 0xF);
    return answer(std::move(b));
}

Reply CommandTable::readBackground(const Command &command, std::span<const uint8_t>)
{
    // The answer is as long as the command's transfer length, with every byte set to the same
    // shade.
    return answer(std::vector<uint8_t>(command.length, state_.darkBackground ? 0x10 : 0xE0));
}

Reply CommandTable::readLamp(const Command &, std::span<const uint8_t>)
{
    uint8_t status = 1;
    // Each read during warming uses up one scripted count. For example, "lamp-warming 2" makes the
    // next three reads answer 2, 2, then 1.
    if (state_.lampWarmingReads > 0) {
        --state_.lampWarmingReads;
        status = 2;
    }
    if (generation_ == Generation::Classic)
        return answer({status});
    auto b = block(5);
    b[4] = status;
    return answer(std::move(b));
}

Reply CommandTable::readButtonStatus(const Command &, std::span<const uint8_t>)
{
    size_t at = generation_ == Generation::New ? 4 : 0;
    auto b = block(at + 16);
    // The stored status is copied after the New 4-byte head. Bytes 0-5 are then zeroed so that a
    // press is reported once, while byte 6, the function number, stays.
    std::copy(state_.buttonStatus.begin(), state_.buttonStatus.end(), b.begin() + long(at));
    std::fill_n(state_.buttonStatus.begin(), 6, 0);
    return answer(std::move(b));
}

Reply CommandTable::readDuplexMode(const Command &, std::span<const uint8_t>)
{
    auto b = block(7);
    b[4] = state_.duplexMode;
    bytes::put16(b, 5, state_.duplexLines);
    return answer(std::move(b));
}

Reply CommandTable::readLcdHeader(const Command &, std::span<const uint8_t>)
{
    auto b = block(20);
    bytes::put32(b, 4, 0x00010000);
    // The scripted header count, when set, replaces the real string count, so the header can
    // disagree with the strings read.
    bytes::put16(b, 8, state_.lcdHeaderCount.value_or(state_.lcdStrings));
    return answer(std::move(b));
}

Reply CommandTable::readLcdStrings(const Command &, std::span<const uint8_t>)
{
    size_t n = state_.lcdStrings;
    // The answer is a 7-byte head followed by 260-byte entries, and the 32-bit total length sits
    // at 3. For example, 2 strings give 527 bytes, and entry 1 starts at 267 with its text at 269.
    // The text ends at the zero fill that follows it.
    auto b = block(7 + 260 * n);
    bytes::put32(b, 3, uint32_t(b.size()));
    for (size_t i = 0; i < n; ++i) {
        size_t at = 7 + 260 * i;
        bytes::put16(b, at, uint32_t(i));
        std::string text = "String " + std::to_string(i);
        std::copy(text.begin(), text.end(), b.begin() + long(at + 2));
    }
    return answer(std::move(b));
}

/* ---- SEND ---- */

Reply CommandTable::sendGamma(const Command &command, std::span<const uint8_t> data)
{
    // Classic takes the channel from the qualifier. New takes it from bytes 5-6, after checking
    // the 8-byte head: byte 2 is 0, the 16-bit length at 3 equals the whole block, and byte 7 is
    // 0x10. That head is stripped before the table is stored.
    uint16_t channel = command.qualifier;
    std::vector<uint8_t> table(data.begin(), data.end());
    if (generation_ == Generation::New) {
        if (data.size() < 8 || data[2] != 0 || bytes::get16(data, 3) != data.size()
            || data[7] != 0x10)
            return checkReply(senses::parameterListLength());
        channel = uint16_t(bytes::get16(data, 5));
        table.erase(table.begin(), table.begin() + 8);
    }
    // Only channels 0-2 are accepted. New reports a bad channel as a bad parameter field
    // (5/26/00), and Classic as a bad CDB field, because there the channel came from the CDB.
    if (channel > 2)
        return checkReply(generation_ == Generation::New ? senses::invalidParameterField()
                                                         : senses::invalidCdbField());
    // Each channel's table replaces the previous one sent for that channel.
    state_.blocks[{dtc::kGamma, channel}] = std::move(table);
    return {};
}

Reply CommandTable::sendFixed(const Command &command, std::span<const uint8_t> data)
{
    bool ok = false;
    if (generation_ == Generation::New) {
        switch (command.dataType) {
        case dtc::kMatrix:
            ok = headIs(data, 22, {{2, 2}, {3, 22}});
            break;
        case dtc::kJpegQTables:
            ok = headIs(data, 132, {{2, 0x64}, {3, 0x84}});
            break;
        case dtc::kTruncTail:
        case dtc::kTruncHead:
            ok = headIs(data, 10, {{2, 0x64}, {3, 10}, {4, 0}, {5, 1}});
            break;
        case dtc::kImageProcessing:
            ok = headIs(data, 36, {{2, 2}, {3, 36}, {4, 0}, {5, 0}});
            break;
        default:
            break;
        }
    } else {
        // Lamp keeps the expected qualifier of 0. Any data type without a case leaves ok false
        // and, in Classic, still requires qualifier 0.
        uint16_t qualifier = 0;
        switch (command.dataType) {
        case dtc::kMatrix:
            ok = data.size() == 18;
            qualifier = 0x0D0A;
            break;
        case dtc::kJpegQTables:
            ok = data.size() == 128;
            qualifier = 0x0A0D;
            break;
        case dtc::kTruncTail:
        case dtc::kTruncHead:
            ok = data.size() == 2 || data.size() == 4;
            qualifier = 1;
            break;
        case dtc::kLamp:
            ok = data.size() == 1;
            break;
        default:
            break;
        }
        // In Classic the qualifier is checked before the length, so a block with both wrong
        // answers 5/24/00 rather than 5/1A/00.
        if (command.qualifier != qualifier)
            return checkReply(senses::invalidCdbField());
    }
    if (!ok)
        return checkReply(senses::parameterListLength());
    // Fixed blocks are kept under channel 0, and each send replaces the previous one of its type.
    state_.blocks[{command.dataType, 0}].assign(data.begin(), data.end());
    return {};
}

Reply CommandTable::sendNvram(const Command &command, std::span<const uint8_t> data)
{
    std::span<const uint8_t> record = data;
    if (generation_ == Generation::New) {
        // The New block is a 7-byte head followed by exactly one record; the record then starts at
        // byte 7.
        if (!headIs(data, 7 + nvram::kSize,
                    {{0, 0}, {1, 0}, {2, 2}, {3, 0}, {4, 135}, {5, 0}, {6, 0x12}}))
            return checkReply(senses::parameterListLength());
        record = data.subspan(7);
    } else {
        if (command.qualifier != 0x12)
            return checkReply(senses::invalidCdbField());
        if (data.size() != nvram::kSize)
            return checkReply(senses::parameterListLength());
    }
    // first<nvram::kSize>() needs at least that many bytes, which the exact-length checks on both
    // paths guarantee.
    nvram_.write(record.first<nvram::kSize>());
    return {};
}

Reply CommandTable::sendFirmware(const Command &command, std::span<const uint8_t> data)
{
    std::span<const uint8_t> payload = data;
    if (generation_ == Generation::New) {
        // The New head is 9 bytes: byte 2 is 2, the 32-bit length at 3 equals the payload size,
        // and the 16-bit value at 7 is 2.
        if (data.size() < 9 || data[2] != 2 || bytes::get32(data, 3) != data.size() - 9
            || bytes::get16(data, 7) != 2)
            return checkReply(senses::parameterListLength());
        payload = data.subspan(9);
    } else if (command.qualifier != 2) {
        return checkReply(senses::invalidCdbField());
    }
    // Any payload over 32 bytes is taken as an image and replaces an earlier one that was never
    // confirmed.
    if (payload.size() > 32) {
        state_.firmwareImage.assign(payload.begin(), payload.end());
        return {};
    }
    // A payload that is neither an image nor exactly 10 bytes is rejected before the stored image
    // is touched, so that image stays pending.
    if (payload.size() != 10)
        return checkReply(senses::invalidParameterField());
    if (state_.firmwareImage.empty())
        return checkReply(senses::sequenceError());
    auto image = std::move(state_.firmwareImage);
    // Clearing the moved-from vector guarantees it is empty, so a second information block answers
    // 5/2C/00 even when this one fails its check.
    state_.firmwareImage.clear();
    // The sum is taken over every image byte and wraps modulo 2^32, because it accumulates in a
    // uint32_t.
    uint32_t sum = std::accumulate(image.begin(), image.end(), uint32_t(0));
    uint32_t given = uint32_t(payload[0]) | uint32_t(payload[1]) << 8 | uint32_t(payload[2]) << 16
        | uint32_t(payload[3]) << 24;
    // Payload bytes 0-3 carry the sum little-endian, and bytes 4-9 must repeat image bytes 0-5.
    if (sum != given || !std::equal(image.begin(), image.begin() + 6, payload.begin() + 4))
        return checkReply(senses::invalidParameterField());
    size_t revision = inquiryRevisionOffset(generation_);
    // The image is always longer than 32 bytes, so bytes 24-27 exist. They become the revision
    // text only when the inquiry record reaches the revision field.
    if (state_.inquiry.size() >= revision + 4)
        std::copy_n(image.begin() + 24, 4, state_.inquiry.begin() + long(revision));
    state_.flashedImages.push_back(std::move(image));
    Reply r;
    r.reboot = state_.rebootAfterFlash;
    return r;
}

Reply CommandTable::sendPowerTime(const Command &command, std::span<const uint8_t> data)
{
    uint16_t minutes = 0;
    if (generation_ == Generation::New) {
        if (!headIs(data, 6, {{3, 6}}))
            return checkReply(senses::parameterListLength());
        minutes = uint16_t(bytes::get16(data, 4));
    } else {
        if (command.qualifier != 0)
            return checkReply(senses::invalidCdbField());
        if (data.size() != 2)
            return checkReply(senses::parameterListLength());
        minutes = uint16_t(bytes::get16(data, 0));
    }
    // Both generations' power-saving types write the saving slot, and every other type handled
    // here writes the power-off slot. The block is also kept as sent.
    bool saving
        = command.dataType == dtc::kPowerSavingTime || command.dataType == dtc::kPowerSavingTimeNew;
    nvram_.put16(saving ? nvram::kPowerSavingTime : nvram::kPowerOffTime, minutes);
    state_.blocks[{command.dataType, 0}].assign(data.begin(), data.end());
    return {};
}

Reply CommandTable::sendLedNumber(const Command &command, std::span<const uint8_t> data)
{
    if (generation_ == Generation::New) {
        // In New the 12-byte block has bytes 2 and 3 equal to 2 and 12, and its byte 4 becomes
        // button status byte 6. In Classic only the low byte of the 8-byte number is used.
        if (!headIs(data, 12, {{2, 2}, {3, 12}}))
            return checkReply(senses::parameterListLength());
        state_.buttonStatus[6] = data[4];
    } else {
        if (command.qualifier != 0x0A0D)
            return checkReply(senses::invalidCdbField());
        if (data.size() != 8)
            return checkReply(senses::parameterListLength());
        state_.buttonStatus[6] = data[0]; /* the 64-bit number, little-endian */
    }
    state_.blocks[{command.dataType, 0}].assign(data.begin(), data.end());
    return {};
}

Reply CommandTable::sendLcdDisplay(const Command &command, std::span<const uint8_t> data)
{
    // The head is bytes 0-1 zero, byte 2 equal to 2, and a 32-bit length at 3 equal to the whole
    // block. Byte 9 counts the 1086-byte entries that follow the 10-byte head; for example, a
    // count of 2 needs 2182 bytes.
    if (data.size() < 10 || data[0] != 0 || data[1] != 0 || data[2] != 2
        || bytes::get32(data, 3) != data.size() || data.size() - 10 != 1086u * data[9])
        return checkReply(senses::parameterListLength());
    state_.blocks[{command.dataType, 0}].assign(data.begin(), data.end());
    return {};
}

Reply CommandTable::sendPaperControl(const Command &command, std::span<const uint8_t> data)
{
    if (!headIs(data, 7, {{2, 2}}))
        return checkReply(senses::parameterListLength());
    // Length and head are checked first. After that, a control value other than 1 or 2 in byte 3
    // is a bad value inside the block, 5/26/00.
    if (data[3] != 1 && data[3] != 2)
        return checkReply(senses::invalidParameterField());
    state_.blocks[{command.dataType, 0}].assign(data.begin(), data.end());
    return {};
}

Reply CommandTable::sendCalibrationStep(const Command &command, std::span<const uint8_t> data)
{
    if (!headIs(data, 8, {{3, 8}}))
        return checkReply(senses::parameterListLength());
    // The step starts with the scripted poll count, so the calibration-status reads answer busy
    // that many times before the step ends.
    state_.stepRunning = true;
    state_.stepPollsLeft = state_.calibrationStepPolls;
    ++state_.stepsStarted;
    state_.blocks[{command.dataType, 0}].assign(data.begin(), data.end());
    return {};
}

} // namespace sim
