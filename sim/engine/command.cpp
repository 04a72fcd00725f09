/*
 * Descriptor block decoding for both generations: where each opcode keeps its transfer length
 * and which way its data moves.
 */
#include "sim/engine/command.h"

#include <algorithm>

#include "sim/engine/bytes.h"

namespace sim {

namespace {

// Sets direction, length, control or the READ/SEND fields from classic byte offsets. An opcode not
// listed keeps direction None and length 0.
void decodeClassic(Command &c)
{
    const auto &b = c.cdb;
    switch (c.opcode) {
    case opcode::kRequestSense:
    case opcode::kInquiry:
        c.direction = Direction::In;
        // The one-byte allocation length in byte 4.
        c.length = b[4];
        break;
    case opcode::kMediaCheck:
        c.direction = Direction::In;
        c.length = 1;
        break;
    case opcode::kTestUnitReady:
    case opcode::kReserveUnit:
    case opcode::kReleaseUnit:
    case opcode::kScan:
        // Byte 5 chooses the reservation action, or a reset for TEST UNIT READY when it is 0x01.
        c.control = b[5];
        break;
    case opcode::kSetWindow:
        c.direction = Direction::Out;
        // Only byte 8 is read, so the announced length is at most 255.
        c.length = b[8];
        break;
    case opcode::kRead:
    case opcode::kSend:
        c.isRead = c.opcode == opcode::kRead;
        c.isSend = !c.isRead;
        c.direction = c.isRead ? Direction::In : Direction::Out;
        c.dataType = b[2];
        c.qualifier = uint16_t(bytes::get16(b, 4));
        // A 24-bit length in bytes 6 to 8; for example, 00 01 00 gives 256.
        c.length = bytes::get24(b, 6);
        break;
    default:
        break;
    }
}

// New offsets: data type in bytes 3-4, a 32-bit length in bytes 7-10, and a one-byte allocation
// length in byte 10 for the rest. RESET keeps direction None.
void decodeNew(Command &c)
{
    const auto &b = c.cdb;
    switch (c.opcode) {
    case opcode::kReadNew:
    case opcode::kSendNew:
        c.isRead = c.opcode == opcode::kReadNew;
        c.isSend = !c.isRead;
        c.direction = c.isRead ? Direction::In : Direction::Out;
        c.dataType = uint16_t(bytes::get16(b, 3));
        c.length = bytes::get32(b, 7);
        break;
    case opcode::kInquiryNew:
    case opcode::kRequestSenseNew:
    case opcode::kMediaCheckNew:
        c.direction = Direction::In;
        c.length = b[10];
        break;
    case opcode::kSetWindowNew:
        c.direction = Direction::Out;
        c.length = b[10];
        break;
    case opcode::kReserveUnitNew:
    case opcode::kReleaseUnitNew:
        // The New reservation action is in byte 11.
        c.control = b[11];
        break;
    default:
        break;
    }
}

} // namespace

Command parseCommand(Generation generation, std::span<const uint8_t> cdb)
{
    Command c;
    c.generation = generation;
    // Copies at most 12 bytes; the rest stay zero, so a short block reads zeros at higher offsets,
    // and an empty span gives opcode 0.
    std::copy_n(cdb.begin(), std::min(cdb.size(), c.cdb.size()), c.cdb.begin());
    c.opcode = c.cdb[0];
    if (generation == Generation::Classic)
        decodeClassic(c);
    else
        decodeNew(c);
    return c;
}

} // namespace sim
