/*
 * The HAL's block loop over a scripted Read: which capacity each call gets (a block closes
 * below one line, two for duplex, never below 64 bytes; single duplex sides and boundaries
 * close it; 77 moves on to a fresh block and doubles an empty one), and what a failure or a
 * driver that overstates its bytes gives.
 */
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/oleaut/bstr.h"
#include "platform/text/utf.h"

#include "tools/scanlldctl/BlockReader.h"

using namespace scanlldctl;

namespace {

/* One scripted answer of Read. */
struct Answer {
    SIZE_T bytes = 0;
    DWORD boundary = kBoundaryData;
    std::string side = "Front";
    std::string scanMode = "Simplex";
    int bytesPerLine = 100;
    DWORD error = 0; /* non-zero: the call fails with this code */
};

struct Script {
    std::deque<Answer> answers;
    std::vector<SIZE_T> capacities;
    std::vector<DWORD> boundariesIn;
};
Script *g_script = nullptr;

BSTR text(const std::string &utf8)
{
    const std::u16string wide = platform::toUtf16(utf8);
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

BOOL scriptedRead(PVOID, BYTE *buffer, SIZE_T *size, BSTR *meta, DWORD *boundary)
{
    g_script->capacities.push_back(*size);
    g_script->boundariesIn.push_back(*boundary);
    const Answer a = g_script->answers.front();
    g_script->answers.pop_front();
    if (a.error) {
        *meta = text("<Result><ErrorCode>" + std::to_string(a.error)
                     + "</ErrorCode><Description>bad</Description></Result>");
        return FALSE;
    }
    std::fill(buffer, buffer + std::min(a.bytes, *size), 0xAB);
    *size = a.bytes;
    *boundary = a.boundary;
    *meta = text("<Result><Address><Side>" + a.side + "</Side><ScanMode>" + a.scanMode
                 + "</ScanMode></Address><Format><BytesPerLine>" + std::to_string(a.bytesPerLine)
                 + "</BytesPerLine><BitsPerPixel>8</BitsPerPixel></Format></Result>");
    return TRUE;
}

struct BlockReaderTest : ::testing::Test {
    Script script;
    void SetUp() override { g_script = &script; }
    void TearDown() override { g_script = nullptr; }

    /* Reads every scripted piece; the boundaries they reported. */
    std::vector<DWORD> readAll(BlockReader &reader)
    {
        std::vector<DWORD> boundaries;
        Piece piece;
        ReadFailure failure;
        while (!script.answers.empty()) {
            if (!reader.next(piece, failure))
                break;
            boundaries.push_back(piece.boundary);
        }
        return boundaries;
    }
};

TEST_F(BlockReaderTest, CapacityOfEachCall)
{
    struct Case {
        const char *name;
        size_t block;
        std::vector<Answer> answers;
        std::vector<SIZE_T> capacities;
    };
    const Answer duplexFront {100, kBoundaryData, "Front", "Duplex"};
    const Case cases[] = {
        /* 50 bytes would remain: less than a line of 100, so the next piece opens a block */
        {"rest below a line", 1000, {{950}, {100, kBoundaryJob}}, {1000, 1000}},
        {"rest of a line stays", 1000, {{900}, {100, kBoundaryJob}}, {1000, 100}},
        {"never below 64 bytes",
         200,
         {{140, kBoundaryData, "Front", "Simplex", 10}, {60}},
         {200, 200}},
        {"a boundary closes the block",
         1000,
         {{100, kBoundarySide}, {100, kBoundaryJob}},
         {1000, 1000}},
        {"single duplex sides never share", 1000, {duplexFront, duplexFront}, {1000, 1000}},
        {"interleaved sides keep 16 line pairs",
         10000,
         {{5000, kBoundaryData, "Both", "Duplex"},
          {3200, kBoundaryData, "Both", "Duplex"},
          {100, kBoundaryJob, "Both", "Duplex"}},
         {10000, 5000, 10000}},
        {"77 on a used block moves on",
         1000,
         {{200}, {0, 0, "", "", 0, 77}, {100, kBoundaryJob}},
         {1000, 800, 1000}},
        {"77 on an empty block doubles it",
         1000,
         {{0, 0, "", "", 0, 77}, {0, 0, "", "", 0, 77}, {100, kBoundaryJob}},
         {1000, 2000, 4000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        script = {};
        script.answers.assign(c.answers.begin(), c.answers.end());
        BlockReader reader(scriptedRead, reinterpret_cast<PVOID>(1), c.block);
        readAll(reader);
        EXPECT_EQ(script.capacities, c.capacities);
    }
}

TEST_F(BlockReaderTest, PassesTheLastBoundaryIn)
{
    script.answers = {{100}, {100, kBoundaryPage}, {100, kBoundaryJob}};
    BlockReader reader(scriptedRead, reinterpret_cast<PVOID>(1), 1000);
    EXPECT_EQ(readAll(reader), (std::vector<DWORD> {kBoundaryData, kBoundaryPage, kBoundaryJob}));
    EXPECT_EQ(script.boundariesIn,
              (std::vector<DWORD> {kBoundaryJob, kBoundaryData, kBoundaryPage}));
}

TEST_F(BlockReaderTest, Failures)
{
    BlockReader reader(scriptedRead, reinterpret_cast<PVOID>(1), 1000);
    Piece piece;
    ReadFailure failure;

    script.answers = {{0, 0, "", "", 0, 8}};
    EXPECT_FALSE(reader.next(piece, failure));
    EXPECT_EQ(failure.code, 8u);
    EXPECT_EQ(failure.description, "bad");

    /* more bytes than the block could take */
    script.answers = {{1001}};
    EXPECT_FALSE(reader.next(piece, failure));
    EXPECT_EQ(failure.description, "the driver reported 1001 bytes for a block of 1000");

    /* metadata without a side */
    script.answers = {{100, kBoundaryData, ""}};
    EXPECT_FALSE(reader.next(piece, failure));
    EXPECT_EQ(failure.description, "the driver's metadata document does not parse");
}

} // namespace
