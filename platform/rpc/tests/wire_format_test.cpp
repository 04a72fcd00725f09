/*
 * The values of the wire format: what travels comes back as it was sent, and what is
 * malformed is refused without reading past the payload.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/oleaut/safearray.h"
#include "platform/rpc/wire_format.h"

using platform::rpc::FrameHeader;
using platform::rpc::FrameKind;
using platform::rpc::WireReader;
using platform::rpc::WireWriter;

namespace {

// Returns only the payload of a finished frame by dropping the first kFrameHeaderSize bytes. The
// kind, call id and method passed to finish do not matter to the readers that use it.
std::vector<uint8_t> payloadOf(WireWriter &writer)
{
    std::vector<uint8_t> frame = writer.finish(FrameKind::Call, 1, 0);
    return std::vector<uint8_t>(frame.begin() + platform::rpc::kFrameHeaderSize, frame.end());
}

} // namespace

TEST(WireFormat, HeaderIsLittleEndianAndChecked)
{
    WireWriter writer;
    writer.u8(0xAB);
    // One payload byte gives a length of 1. Each multi-byte field must appear lowest byte first:
    // call id 0x01020304 becomes 04 03 02 01, and method 0x0506 becomes 06 05.
    const std::vector<uint8_t> frame = writer.finish(FrameKind::Reply, 0x01020304, 0x0506);
    const std::vector<uint8_t> expected = {
        0x01, 0x00, 0x00, 0x00, /* payload length */
        0x04, 0x03, 0x02, 0x01, /* call id */
        0x03, 0x00, /* kind: reply */
        0x06, 0x05, /* method */
        0xAB,
    };
    EXPECT_EQ(frame, expected);

    struct Case {
        const char *name;
        uint32_t length;
        uint16_t kind;
        bool valid;
    };
    // Kinds 1 to 3 and lengths up to kMaxPayload (16 << 20) are accepted. One byte over that
    // limit, the all-ones length, and the kinds just outside Create..Reply are refused.
    const Case cases[] = {
        {"create", 16, 1, true},
        {"largest payload", platform::rpc::kMaxPayload, 2, true},
        {"payload over the limit", platform::rpc::kMaxPayload + 1, 2, false},
        {"huge length", 0xFFFFFFFF, 3, false},
        {"kind 0", 0, 0, false},
        {"kind 4", 0, 4, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the length (offset 0) and the kind (offset 8) are set. The call id and method stay
        // zero, and decodeFrameHeader does not judge them.
        uint8_t bytes[platform::rpc::kFrameHeaderSize] = {};
        std::memcpy(bytes, &c.length, 4);
        std::memcpy(bytes + 8, &c.kind, 2);
        FrameHeader header {};
        EXPECT_EQ(platform::rpc::decodeFrameHeader(bytes, header), c.valid);
    }
}

TEST(WireFormat, StringsAndVariantsRoundTrip)
{
    BSTR text = SysAllocString(u"a\u00e9\u4e2d");
    BSTR empty = SysAllocString(u"");
    VARIANT bytes;
    VariantInit(&bytes);
    bytes.vt = VT_ARRAY | VT_UI1;
    // A lower bound of -2 checks that a negative bound survives travelling as a u32.
    bytes.parray = SafeArrayCreateVector(VT_UI1, -2, 3);
    std::memcpy(bytes.parray->pvData, "\x00\x7F\xFF", 3);

    WireWriter writer;
    // A NULL, an empty and a non-empty string are written in turn, so the reader must keep NULL
    // distinct from an empty string.
    writer.bstr(nullptr);
    writer.bstr(empty);
    writer.bstr(text);
    VARIANT i8;
    VariantInit(&i8);
    i8.vt = VT_I8;
    i8.llVal = -1;
    ASSERT_TRUE(writer.variant(i8));
    ASSERT_TRUE(writer.variant(bytes));
    const std::vector<uint8_t> payload = payloadOf(writer);

    WireReader reader(payload);
    // got[0] starts as a non-null marker so the test can see the reader overwrite it with nullptr
    // for flag 0.
    BSTR got[3] = {reinterpret_cast<BSTR>(1), nullptr, nullptr};
    for (BSTR &s : got)
        ASSERT_TRUE(reader.bstr(s));
    EXPECT_EQ(got[0], nullptr);
    ASSERT_NE(got[1], nullptr);
    EXPECT_EQ(SysStringLen(got[1]), 0u);
    ASSERT_NE(got[2], nullptr);
    EXPECT_EQ(std::u16string(got[2], SysStringLen(got[2])), u"a\u00e9\u4e2d");
    VARIANT v1;
    VARIANT v2;
    ASSERT_TRUE(reader.variant(v1));
    ASSERT_TRUE(reader.variant(v2));
    // After three strings and two variants, every written byte must have been consumed.
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(v1.vt, VT_I8);
    EXPECT_EQ(v1.llVal, -1);
    ASSERT_EQ(v2.vt, VT_ARRAY | VT_UI1);
    // The bound travelled as 0xFFFFFFFE and must come back as -2.
    EXPECT_EQ(v2.parray->rgsabound[0].lLbound, -2);
    ASSERT_EQ(v2.parray->rgsabound[0].cElements, 3u);
    EXPECT_EQ(std::memcmp(v2.parray->pvData, "\x00\x7F\xFF", 3), 0);

    for (BSTR s : got)
        SysFreeString(s);
    VariantClear(&v2);
    VariantClear(&bytes);
    SysFreeString(text);
    SysFreeString(empty);
}

TEST(WireFormat, MalformedValuesAreRefused)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> payload;
        bool asVariant;
    };
    // Each payload is short or wrong at one point. A string case carries a flag, a u32 count, then
    // two bytes per unit. A variant case starts with a little-endian u16 vt, so {0x03, 0x00} is
    // VT_I4, {0x14, 0x00} is VT_I8 and {0x11, 0x20} is VT_ARRAY|VT_UI1.
    const Case cases[] = {
        {"no flag", {}, false},
        {"flag 2", {2}, false},
        {"string without count", {1, 3, 0}, false},
        {"count past the end", {1, 3, 0, 0, 0, 'a', 0}, false},
        {"huge count", {1, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}, false},
        {"half a unit", {1, 1, 0, 0, 0, 'a'}, false},
        {"no vt", {0x03}, true},
        {"VT_I4 short", {0x03, 0x00, 1, 2, 3}, true},
        {"VT_I8 short", {0x14, 0x00, 1, 2, 3, 4}, true},
        {"VT_BOOL does not travel", {0x0B, 0x00, 0xFF, 0xFF}, true},
        {"VT_BYREF does not travel", {0x03, 0x40, 0, 0, 0, 0}, true},
        {"array with huge count", {0x11, 0x20, 1, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 7}, true},
        {"truncated BSTR in a variant", {0x08, 0x00, 1, 9, 0, 0, 0, 'x', 0}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WireReader reader(c.payload);
        // A failing read must leave its output untouched, so each output starts as a recognisable
        // value (VT_UI4, or the marker 1) that is checked afterwards.
        if (c.asVariant) {
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_UI4;
            EXPECT_FALSE(reader.variant(v));
            EXPECT_EQ(v.vt, VT_UI4) << "left as it was";
        } else {
            BSTR s = reinterpret_cast<BSTR>(1);
            EXPECT_FALSE(reader.bstr(s));
            EXPECT_EQ(s, reinterpret_cast<BSTR>(1)) << "left as it was";
        }
    }
}

TEST(WireFormat, OnlyTheCarriedVariantKindsTravel)
{
    VARIANT v;
    VariantInit(&v);
    const VARTYPE carried[] = {VT_EMPTY, VT_I4, VT_UI4, VT_I8, VT_BSTR};
    for (VARTYPE vt : carried) {
        v.vt = vt;
        // Writing llVal clears the whole 8-byte union, so the BSTR and VT_ARRAY|VT_I4 cases see a
        // null pointer.
        v.llVal = 0;
        EXPECT_TRUE(WireWriter::travels(v)) << vt;
    }
    const VARTYPE refused[] = {VT_NULL, VT_BOOL, VT_UNKNOWN, VT_DISPATCH, VT_ARRAY | VT_I4};
    for (VARTYPE vt : refused) {
        v.vt = vt;
        EXPECT_FALSE(WireWriter::travels(v)) << vt;
    }
    // Two dimensions of two bytes each: the vt says byte array, but byteVector refuses any array
    // that is not one-dimensional.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreate(VT_UI1, 2, bounds);
    EXPECT_FALSE(WireWriter::travels(v)) << "two dimensions";
    WireWriter writer;
    EXPECT_FALSE(writer.variant(v));
    // variant() checks travels() before writing the vt, so a refused value leaves no bytes behind.
    EXPECT_EQ(writer.payloadSize(), 0u);
    VariantClear(&v);
}
