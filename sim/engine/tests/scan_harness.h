/*
 * Scanning against the engine in process: windows of the New generation, image READs with
 * their senses, and the pattern a side should carry.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/engine/sheet.h"
#include "sim/engine/tests/engine_harness.h"
#include "tests/support/window_block.h"

namespace sim::test {

/* The sense fields of the 44-byte New block. */
struct ImageSense {
    uint8_t key = 0, asc = 0, ascq = 0;
    uint32_t information = 0, width = 0, length = 0, size = 0, additional = 0;
};

inline ImageSense senseFields(const Bytes &b)
{
    ImageSense s;
    s.key = uint8_t(b.at(5) & 0x0F);
    s.asc = b.at(7);
    s.ascq = b.at(8);
    s.information = be32(b, 9);
    s.width = be32(b, 19);
    s.length = be32(b, 23);
    s.size = be32(b, 27);
    s.additional = be32(b, 33);
    return s;
}

/* One image READ as the driver sees it: the data (cut to the valid count after a CHECK) and
 * the sense of the CHECK. */
struct Piece {
    Bytes data;
    uint32_t sent = 0; /* bytes of the data phase */
    std::optional<ImageSense> sense;
    bool ends() const { return sense && (sense->ascq == 0x04 || sense->ascq == 0x21); }
};

inline ImageSense takeSense(Client &client, uint8_t byte11 = 0)
{
    auto r = client.command(newCdb(opcode::kRequestSenseNew, 44, byte11), {}, 44);
    EXPECT_EQ(r.data.bytes, 44u);
    return r.data.data.size() == 44 ? senseFields(r.data.data) : ImageSense {};
}

inline Piece readImage(Client &client, uint32_t length)
{
    auto r = client.command(newRead(dtc::kImage, length), {}, length);
    Piece p;
    p.data = r.data.data;
    p.sent = r.data.bytes;
    if (r.statusByte() == 2) {
        p.sense = takeSense(client);
        p.data.resize(std::min<size_t>(p.data.size(), p.sense->information));
    } else {
        EXPECT_EQ(r.statusByte(), 0);
    }
    return p;
}

inline uint8_t statusOf(Client &client, Bytes cdb, const Bytes &out = {})
{
    return client.command(std::move(cdb), out).statusByte();
}

inline uint8_t setWindow(Client &client, const WindowSpec &spec)
{
    return statusOf(client, newCdb(opcode::kSetWindowNew, 96), newWindow(spec));
}
inline uint8_t reserve(Client &client, uint8_t control)
{
    return statusOf(client, newCdb(opcode::kReserveUnitNew, 0, control));
}
inline uint8_t release(Client &client, uint8_t control)
{
    return statusOf(client, newCdb(opcode::kReleaseUnitNew, 0, control));
}

/* The raw lines of a side, as the engine should send them. */
inline Bytes patternSide(uint32_t page, bool back, uint32_t lines, const WindowSpec &spec)
{
    Bytes all;
    for (uint32_t line = 0; line < lines; ++line) {
        Bytes l = patternLine(page, back, line, spec.pixels, spec.imageComp);
        all.insert(all.end(), l.begin(), l.end());
    }
    return all;
}

/* The raw stream of transfer mode 3: blocks of n lines, front then back. */
inline Bytes modeThreeStream(uint32_t page, uint32_t lines, uint32_t block, const WindowSpec &spec)
{
    Bytes all;
    for (uint32_t start = 0; start < lines; start += block) {
        for (bool back : {false, true}) {
            for (uint32_t l = start; l < std::min(lines, start + block); ++l) {
                Bytes line = patternLine(page, back, l, spec.pixels, spec.imageComp);
                all.insert(all.end(), line.begin(), line.end());
            }
        }
    }
    return all;
}

} // namespace sim::test
