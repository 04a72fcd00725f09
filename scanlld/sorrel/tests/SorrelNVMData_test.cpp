/*
 * The NVRAM record: wire round trip, the dump, the New SEND block and the New READ answer in
 * both head forms and too short.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "scanlld/sorrel/SorrelNVMData.h"

namespace {

/* A record in wire order, field by field. */
std::vector<BYTE> wireRecord()
{
    // The record is 128 bytes and starts zero-filled, so unlisted bytes such as 115 to 121 and 124
    // to 127 stay 0. The round-trip test compares all 128, so a stray byte anywhere would show
    // there.
    std::vector<BYTE> wire(128, 0);
    // Every multi-byte value is written most significant byte first. For example,
    // 0x00,0x01,0x00,0x00 at offset 8 is 65536 and 0xFF,0xFE at 18 is 65534; they only read back
    // right once the swap converts them.
    const BYTE fields[] = {
        0x00, 0x00, 0x01, 0x00, /*  0 PadScanCount 256 */
        0x00, 0x00, 0x00, 0x0A, /*  4 ADFSingleModeScanCount 10 */
        0x00, 0x01, 0x00, 0x00, /*  8 ADFDuplexModeScanCount 65536 */
        0x00, 0x00, 0x00, 0x03, /* 12 FlatbedScanCount 3 */
        0x00, 0x10, /* 16 LeadingEdgeFlatbed 16 */
        0xFF, 0xFE, /* 18 SideEdgeFlatbed 65534 */
        0x00, 0x01, 0x00, 0x02, /* 20, 22 ADF front 1, 2 */
        0x00, 0x03, 0x00, 0x04, /* 24, 26 ADF rear 3, 4 */
        0x00, 0x0C, 0x00, 0x1F, /* 28, 30 born month 12, day 31 */
        0x07, 0xEA, /* 32 BornYear 2026 */
        0x00, 0x01, 0x00, 0x02, /* 34, 36 first scan month 1, day 2 */
        0x07, 0xEB, /* 38 FirstScanYear 2027 */
        0x03, 0xE8, 0x03, 0xE9, /* 40, 42 magnifications 1000, 1001 */
        0x05, 0x06, /* 44 CCDType, 45 ScanSpeed */
    };
    std::memcpy(wire.data(), fields, sizeof fields);
    // The 24 serial characters fill offsets 46 to 69 with no terminator, so the tail copied at 70
    // starts directly after them.
    std::memcpy(wire.data() + 46, "SN0123456789ABCDEFGHIJKL", 24);
    const BYTE tail[] = {
        0x00, 0x3C, /* 70 PowerSavingTime 60 */
        0x01, /* 72 AutoFeed */
        0x12, 0x34, 0x56, 0x78, /* 73 RollerCount, unaligned */
        0x00, 0x00, 0x00, 0x07, /* 77 MultifeedCount 7 */
        0x00, 0x00, 0x01, 0x02, /* 81 JamCount 258 */
        0x99, /* 85 */
    };
    // RollerCount sits at odd offset 73, and the two 32-bit counts follow at 77 and 81, so the
    // record's accessors must read unaligned fields.
    std::memcpy(wire.data() + 70, tail, sizeof tail);
    std::memcpy(wire.data() + 86, "IDENTIFY-INFO   ", 16);
    std::memcpy(wire.data() + 102, "Orbit Scanner", 13);
    wire[122] = 0xAB; /* 122 16-bit, converted */
    wire[123] = 0xCD;
    return wire;
}

// Copies the first kSize bytes, so the wire vector must be at least that long, then converts them
// in place to host order, the same form the read-block path is expected to yield.
SorrelNVMData fromWire(const std::vector<BYTE> &wire)
{
    SorrelNVMData nvm;
    std::memcpy(nvm.bytes, wire.data(), SorrelNVMData::kSize);
    SwapSorrelNVMData(nvm);
    return nvm;
}

TEST(SorrelNVMData, WireRoundTrip)
{
    const std::vector<BYTE> wire = wireRecord();
    SorrelNVMData nvm = fromWire(wire);
    EXPECT_EQ(nvm.get(SorrelNVMData::PadScanCount), 256u);
    EXPECT_EQ(nvm.get(SorrelNVMData::ADFDuplexModeScanCount), 65536u);
    // 0xFFFE must come back as 65534, so the field is read as an unsigned 16-bit value.
    EXPECT_EQ(nvm.get(SorrelNVMData::SideEdgeFlatbed), 65534);
    EXPECT_EQ(nvm.get(SorrelNVMData::BornDay), 31);
    EXPECT_EQ(nvm.get(SorrelNVMData::BornYear), 2026);
    EXPECT_EQ(nvm.get(SorrelNVMData::HorizontalMagnification), 1001);
    EXPECT_EQ(nvm.get(SorrelNVMData::PowerSavingTime), 60);
    EXPECT_EQ(nvm.get(SorrelNVMData::RollerCount), 0x12345678u);
    EXPECT_EQ(nvm.get(SorrelNVMData::MultifeedCount), 7u);
    EXPECT_EQ(nvm.get(SorrelNVMData::JamCount), 258u);
    EXPECT_EQ(nvm.get(RecordField<WORD> {122}), 0xABCD);
    // A lone byte has no order to change, so byte 85 keeps its wire value 0x99.
    EXPECT_EQ(nvm.bytes[85], 0x99);

    // A second swap must give back the wire bytes exactly, so the conversion is its own inverse
    // and leaves the strings and single bytes as they were.
    SwapSorrelNVMData(nvm);
    EXPECT_EQ(std::vector<BYTE>(nvm.bytes, nvm.bytes + 128), wire);
}

TEST(SorrelNVMData, RollerCountGoesOutMostSignificantFirst)
{
    SorrelNVMData nvm;
    nvm.set(SorrelNVMData::RollerCount, DWORD {0x0A0B0C0D});
    BYTE block[kNVMSendBlockNewSize];
    BuildNVMSendBlockNew(nvm, block);
    // The block starts with a fixed seven-byte head, and the record follows from offset 7.
    const BYTE head[] = {0x00, 0x00, 0x02, 0x00, 0x87, 0x00, 0x12};
    EXPECT_EQ(0, std::memcmp(block, head, sizeof head));
    const BYTE roller[] = {0x0A, 0x0B, 0x0C, 0x0D};
    // The head's 7 bytes plus field offset 73 put RollerCount at 80. The value 0x0A0B0C0D must
    // appear there in wire order even though the record passed in holds it in host order.
    EXPECT_EQ(0, std::memcmp(block + 7 + 73, roller, sizeof roller));
    EXPECT_EQ(nvm.get(SorrelNVMData::RollerCount), 0x0A0B0C0Du); /* the caller's copy stays */
}

TEST(SorrelNVMData, DumpText)
{
    // The expected text pins the dump exactly: label wording, field order (duplex count first),
    // decimal for counts and dates, two-digit hex for CCD type and scan speed, and the strings as
    // stored. Any change to these fails here.
    EXPECT_EQ(fromWire(wireRecord()).Dump(),
              u"\nADF Duplex Mode Scan Count: 65536\n"
              u"Pad Scan Count: 256\n"
              u"ADF Single Mode Scan Count: 10\n"
              u"Fletbed Scan Count: 3\n"
              u"Leading Edge Fletbed: 16\n"
              u"Side Edge Fletbed: 65534\n"
              u"Leading Edge ADF Front Page: 1\n"
              u"Side Edge ADF Front Page: 2\n"
              u"Leading Edge ADF Rear Page: 3\n"
              u"Side Edge ADF Rear Page: 4\n"
              u"Born Month: 12\n"
              u"Born Day: 31\n"
              u"Born Year: 2026\n"
              u"First Scan Month: 1\n"
              u"First Scan Day: 2\n"
              u"First Scan Year: 2027\n"
              u"Vertical Magnification: 1000\n"
              u"Horizontal Magnification: 1001\n"
              u"CCD Type: 0x05\n"
              u"Scan Speed: 0x06\n"
              u"SN: SN0123456789ABCDEFGHIJKL"
              u"Power Saving Time: 60\n"
              u"Auto Feed: 1\n"
              u"Roller Count: 305419896"
              u"Multifeed Count: 7\n"
              u"Jam Count: 258\n"
              u"Identify Info: IDENTIFY-INFO   \n"
              u"Formal Name:    Orbit Scanner\n\n");
}

// The expected sizes fit one rule. With 0x02 in byte 2, the size is the big-endian 16-bit value in
// bytes 3 to 4 (0x0085 = 133, 0x0102 = 258); otherwise it is the value in bytes 2 to 3 (0x0084 =
// 132). 133 and 132 are a five- or four-byte head plus the 128-byte record.
TEST(SorrelNVMData, ReadBlockSizeFromEitherHead)
{
    const BYTE longHead[kNVMReadHeadSize] = {0x00, 0x00, 0x02, 0x00, 0x85};
    const BYTE shortHead[kNVMReadHeadSize] = {0x00, 0x00, 0x00, 0x84, 0x00};
    const BYTE bigHead[kNVMReadHeadSize] = {0x00, 0x00, 0x02, 0x01, 0x02};
    EXPECT_EQ(NVMReadBlockSize(longHead), 133);
    EXPECT_EQ(NVMReadBlockSize(shortHead), 132);
    EXPECT_EQ(NVMReadBlockSize(bigHead), 258);
}

TEST(SorrelNVMData, ReadBlockInBothHeadFormsAndTooShort)
{
    const std::vector<BYTE> wire = wireRecord();
    std::vector<BYTE> longForm = {0x00, 0x00, 0x02, 0x00, 0x85}; /* record at 5 */
    longForm.insert(longForm.end(), wire.begin(), wire.end());
    std::vector<BYTE> shortForm = {0x00, 0x00, 0x00, 0x84}; /* record at 4 */
    shortForm.insert(shortForm.end(), wire.begin(), wire.end());

    // Each case says how many bytes of a form arrived and whether the read must succeed. "long
    // head, one byte short" gets 132 bytes, which is enough for a whole short form, so success
    // rests on the size the head announces, not on the byte count alone.
    const struct {
        const char *name;
        const std::vector<BYTE> &block;
        size_t received;
        bool ok;
    } cases[] = {
        {"long head, whole", longForm, 133, true},
        {"short head, whole", shortForm, 132, true},
        {"long head, one byte short", longForm, 132, false},
        {"short head, one byte short", shortForm, 131, false},
        {"head only", longForm, 5, false},
        {"two bytes", longForm, 2, false},
        {"nothing", longForm, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        /* The block is exactly as long as what arrived, so a read past it is caught. */
        std::vector<BYTE> arrived(c.block.begin(), c.block.begin() + c.received);
        SorrelNVMData nvm;
        // A non-zero byte set before the call. Every failing case expects all 128 bytes zero, so a
        // rejected read must clear the record rather than leave old contents.
        nvm.bytes[0] = 0xEE;
        EXPECT_EQ(NVMDataFromReadBlock(arrived.data(), arrived.size(), nvm), c.ok);
        if (c.ok) {
            // Both head forms must give the same host values that fromWire gives, so the record is
            // taken from after a five- or four-byte head and then converted.
            EXPECT_EQ(nvm.get(SorrelNVMData::RollerCount), 0x12345678u);
            EXPECT_EQ(nvm.get(SorrelNVMData::PadScanCount), 256u);
        } else {
            EXPECT_EQ(std::vector<BYTE>(nvm.bytes, nvm.bytes + 128), std::vector<BYTE>(128, 0));
        }
    }
}

} // namespace
