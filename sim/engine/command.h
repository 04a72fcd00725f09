/*
 * One engine command as the engine sees it: the descriptor block of either transport
 * generation decoded into opcode, data type, direction and transfer length.
 *
 * Decisions: an opcode this generation does not know decodes as direction None, so the engine
 * answers it with a status only (CHECK, invalid operation code) and never waits for data.
 * The classic MEDIA CHECK always moves one byte, whatever its allocation length says.
 */
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace sim {

enum class Generation : uint8_t { Classic, New };

enum class Direction : uint8_t { None, In, Out };

namespace opcode {
/* classic */
constexpr uint8_t kTestUnitReady = 0x00;
constexpr uint8_t kRequestSense = 0x03;
constexpr uint8_t kMediaCheck = 0x08;
constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kReserveUnit = 0x16;
constexpr uint8_t kReleaseUnit = 0x17;
constexpr uint8_t kScan = 0x1B;
constexpr uint8_t kSetWindow = 0x24;
constexpr uint8_t kRead = 0x28;
constexpr uint8_t kSend = 0x2A;
constexpr uint8_t kObjectPosition = 0x31;
/* New */
constexpr uint8_t kReadNew = 0xA8;
constexpr uint8_t kSendNew = 0xAA;
constexpr uint8_t kInquiryNew = 0xE2;
constexpr uint8_t kRequestSenseNew = 0xE3;
constexpr uint8_t kSetWindowNew = 0xE4;
constexpr uint8_t kReserveUnitNew = 0xE6;
constexpr uint8_t kReleaseUnitNew = 0xE7;
constexpr uint8_t kMediaCheckNew = 0xE8;
constexpr uint8_t kResetNew = 0xFF;
} // namespace opcode

/* Data type codes of READ and SEND. */
namespace dtc {
constexpr uint16_t kImage = 0x00;
constexpr uint16_t kCalibration = 0x60;
constexpr uint16_t kReadNvram = 0x69;
constexpr uint16_t kCalibrationStatus = 0x6D;
constexpr uint16_t kCalibrationSteps = 0x6F;
constexpr uint16_t kGamma = 0x81;
constexpr uint16_t kMatrix = 0x83;
constexpr uint16_t kSendNvram = 0x85;
constexpr uint16_t kFlashRam = 0x86;
constexpr uint16_t kJpegQTables = 0x8B;
constexpr uint16_t kTruncTail = 0x95;
constexpr uint16_t kTruncHead = 0x96;
constexpr uint16_t kImageProcessing = 0x98;
constexpr uint16_t kPaperControl = 0x99;
constexpr uint16_t kBackgroundRaster = 0x9B;
constexpr uint16_t kLamp = 0xA0;
constexpr uint16_t kButtonStatus = 0xA1;
constexpr uint16_t kPowerSavingTime = 0xA2;
constexpr uint16_t kLedNum = 0xA4;
constexpr uint16_t kPowerOffTime = 0xA9;
constexpr uint16_t kDuplexTransferMode = 0xB2;
constexpr uint16_t kLcdStringInfoHeader = 0xE0;
constexpr uint16_t kLcdStringData = 0xE2;
constexpr uint16_t kLcdDisplayData = 0xF0;
constexpr uint16_t kPowerSavingTimeNew = 0x105;
constexpr uint16_t kPowerOffTimeNew = 0x106;
} // namespace dtc

struct Command {
    Generation generation = Generation::New;
    std::array<uint8_t, 12> cdb {}; /* zero-filled behind the bytes received */
    uint8_t opcode = 0;
    bool isRead = false; /* READ or SEND: dataType and qualifier apply */
    bool isSend = false;
    uint16_t dataType = 0;
    uint16_t qualifier = 0; /* classic READ/SEND bytes 4-5 */
    uint8_t control = 0; /* RESERVE/RELEASE control, classic byte 5 */
    Direction direction = Direction::None;
    uint32_t length = 0; /* the transfer length the block announces */
};

/* Decodes a descriptor block of the generation (10 bytes classic, 12 New). */
Command parseCommand(Generation generation, std::span<const uint8_t> cdb);

} // namespace sim
