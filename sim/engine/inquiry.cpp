/*
 * Default inquiry records, laid out byte by byte.
 */
#include "sim/engine/inquiry.h"

#include <algorithm>
#include <string_view>

#include "sim/engine/bytes.h"

namespace sim {

namespace {

// Builds each generation's default record byte by byte into a zero-filled vector, so any byte not
// set stays 0. Both records share the vendor, product and revision texts, which are copied without
// a terminator and fill their fields exactly: 8, 16 and 4 bytes.
constexpr std::string_view kVendor = "DAMSUR  ";
constexpr std::string_view kProduct = "ORBIT SCANNER   ";
constexpr std::string_view kRevision = "1.00";

// Copies the text's bytes only, with no terminator; at + text.size() must stay within the record.
void putText(std::vector<uint8_t> &r, size_t at, std::string_view text)
{
    std::copy(text.begin(), text.end(), r.begin() + long(at));
}

std::vector<uint8_t> classicRecord()
{
    std::vector<uint8_t> r(inquiry::kClassicSize, 0);
    r[0] = 6;
    r[2] = 2;
    // A 5-byte head plus the 154 announced bytes gives the 159 the classic inquiry reads.
    r[4] = 154;
    putText(r, 8, kVendor);
    putText(r, 16, kProduct);
    putText(r, inquiry::kClassicRevisionOffset, kRevision);
    r[37] = 6;
    r[38] = 6;
    for (size_t at : {40, 42, 44, 46})
        bytes::put16(r, at, 600);
    r[51] = 0x04; /* buttons */
    r[52] = 0x10; /* colour matrix */
    r[60] = 3;
    r[61] = 8;
    r[62] = 1;
    bytes::put16(r, 81, 2550);
    bytes::put16(r, 83, 3508);
    bytes::put16(r, 85, 2550);
    bytes::put16(r, 87, 4200);
    bytes::put16(r, 89, 6);
    r[92] = 3;
    bytes::put16(r, 131, 35400);
    return r;
}

std::vector<uint8_t> newRecord()
{
    std::vector<uint8_t> r(inquiry::kNewSize, 0);
    r[2] = 2;
    bytes::put16(r, 3, uint32_t(inquiry::kNewSize));
    r[5] = 6;
    // Where the vendor, product and revision texts written below begin: 112, 120 and 136.
    bytes::put16(r, 8, 112);
    bytes::put16(r, 10, 120);
    bytes::put16(r, 12, uint32_t(inquiry::kNewRevisionOffset));
    // Sizes are in 1/300 inch: 2550 is 8.5 inches and 3508 about 11.7 inches.
    bytes::put16(r, 19, 2550); /* flatbed */
    bytes::put16(r, 22, 3508);
    bytes::put16(r, 25, 2550); /* feeder */
    bytes::put16(r, 28, 4200);
    r[48] = 0;
    bytes::put16(r, 49, 35400);
    bytes::put16(r, 54, 0x01); /* S */
    bytes::put16(r, 56, 0x00); /* W */
    bytes::put16(r, 58, 600);
    bytes::put16(r, 60, 600);
    bytes::put16(r, 62, 600);
    bytes::put16(r, 66, 140);
    bytes::put16(r, 68, 143);
    r[70] = 8; /* pixel bounds */
    r[71] = 8;
    r[72] = 8;
    r[73] = 8;
    r[74] = 8;
    r[75] = 8;
    r[76] = 3; /* buttons */
    r[89] = 0x40; /* B: power times */
    r[91] = 0x01; /* D: truncation */
    // Nine bytes, 103 to 111, hold the three level triples, each at 200.
    for (size_t at = 103; at < 112; ++at)
        r[at] = 200;
    putText(r, 112, kVendor);
    putText(r, 120, kProduct);
    putText(r, inquiry::kNewRevisionOffset, kRevision);
    r[140] = 2; /* halftone list: count, entries */
    r[141] = 0;
    r[142] = 1;
    r[143] = 1; /* error diffusion count */
    return r;
}

} // namespace

// Each call builds a fresh record, so a caller may change its copy freely.
std::vector<uint8_t> defaultInquiry(Generation generation)
{
    return generation == Generation::Classic ? classicRecord() : newRecord();
}

size_t inquiryRevisionOffset(Generation generation)
{
    return generation == Generation::Classic ? inquiry::kClassicRevisionOffset
                                             : inquiry::kNewRevisionOffset;
}

} // namespace sim
