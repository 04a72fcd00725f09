/*
 * The fixture of the read tests: the scan fixture with a block loop that plays the HAL's
 * raster read (a fresh block per call, a larger fresh block after 77, stop at the boundary
 * asked for) and assembles the pieces into sides, and the sides the simulated engine's
 * pattern predicts.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/oleaut/bstr.h"
#include "platform/text/utf.h"

#include "foundation/xmlstore/MSXML6StoreBSTR.h"

#include "scanlld/driver/tests/scan/scan_fixture.h"
#include "scanlld/result/LLDError.h"
#include "scanlld/settings/SettingsXml.h"
#include "sim/engine/sheet.h"

namespace scanlld::test {

/* One answer of Read. */
struct Piece {
    DWORD result = 0;
    DWORD boundary = 0;
    std::vector<uint8_t> data;
    std::u16string meta;
};

/* The pieces of one side of a page, in order. */
struct SideImage {
    uint32_t page = 0; /* page of the job, 1-based */
    bool back = false;
    std::vector<uint8_t> bytes;
    std::u16string lastMeta;
};

/* What a block loop saw. */
struct ReadRun {
    std::vector<Piece> pieces;
    std::vector<SideImage> sides;
    DWORD result = 0; /* 0, or the failure that ended the loop */
    int retries = 0; /* 77 answers */
};

/* The text of the first element of that name in a metadata document; empty without one. */
inline std::u16string MetaValue(const std::u16string &meta, const std::u16string &element)
{
    const std::u16string open = u"<" + element + u">";
    const size_t at = meta.find(open);
    if (at == std::u16string::npos)
        return {};
    const size_t start = at + open.size();
    return meta.substr(start, meta.find(u'<', start) - start);
}

/* Log lines, one a line. */
inline std::u16string JoinedLines(const std::vector<std::u16string> &lines)
{
    std::u16string text;
    for (const std::u16string &line : lines)
        text += line + u"\n";
    return text;
}

inline bool MetaHas(const std::u16string &meta, const std::u16string &element)
{
    return meta.find(u"<" + element) != std::u16string::npos;
}

/* A block that holds any piece, and the smallest block a side's engine header fits. */
constexpr DWORD kReadLargeBlock = 1u << 20;
constexpr DWORD kReadHeaderBlock = 1536;

/* A sheet of `front` lines on its front and `back` (or as many) on its back. */
inline sim::Sheet Lines(uint32_t front, uint32_t back = 0)
{
    sim::Sheet sheet;
    sheet.frontLines = front;
    sheet.backLines = back ? back : front;
    return sheet;
}

class ReadTest : public ScanTest
{
protected:
    using ScanTest::ScanTest;

    /* Calls Read with fresh blocks of blockSize bytes until a boundary at or after stopAt, a
     * failure, or maxCalls calls; a 77 is answered with a fresh block twice as large, at least
     * kReadHeaderBlock. */
    ReadRun ReadUntil(DWORD stopAt, DWORD blockSize = kReadLargeBlock, size_t maxCalls = 200000)
    {
        ReadRun run;
        DWORD block = blockSize;
        std::optional<size_t> open[2];
        uint32_t page = 1;
        for (size_t call = 0; call < maxCalls; ++call) {
            Piece piece = ReadOnce(block, stopAt);
            if (piece.result == LLD_ERR_BUFFER_TOO_SMALL) {
                ++run.retries;
                block = std::max(block * 2, kReadHeaderBlock);
                continue;
            }
            block = blockSize;
            run.pieces.push_back(piece);
            if (piece.result != 0) {
                run.result = piece.result;
                break;
            }
            const int side = MetaValue(piece.meta, u"Side") == u"Back" ? 1 : 0;
            if (!open[side]) {
                open[side] = run.sides.size();
                run.sides.push_back({page, side == 1, {}, {}});
            }
            SideImage &image = run.sides[*open[side]];
            image.bytes.insert(image.bytes.end(), piece.data.begin(), piece.data.end());
            image.lastMeta = piece.meta;
            if (piece.boundary == LLD_BOUNDARY_SIDE)
                open[side].reset();
            if (piece.boundary == LLD_BOUNDARY_PAGE || piece.boundary == LLD_BOUNDARY_JOB) {
                open[0].reset();
                open[1].reset();
                ++page;
            }
            if (piece.boundary >= stopAt)
                break;
        }
        return run;
    }

    /* One call of Read with a fresh block. The boundary handed in is readTo, the boundary
     * the caller reads to, as the HAL hands it; without one, the last answer's. */
    Piece ReadOnce(DWORD blockSize, DWORD readTo = 0)
    {
        std::vector<uint8_t> block(blockSize, 0xEE);
        SIZE_T size = blockSize;
        BSTR meta = nullptr;
        DWORD boundary = readTo != 0 ? readTo : lastBoundary_;
        Piece piece;
        piece.result = driver_->Read(block.data(), &size, &meta, &boundary);
        piece.boundary = boundary;
        if (piece.result == 0) {
            lastBoundary_ = boundary;
            block.resize(size);
            piece.data = std::move(block);
        } else if (piece.result != LLD_ERR_BUFFER_TOO_SMALL) {
            lastBoundary_ = boundary;
        }
        if (meta) {
            piece.meta.assign(meta, SysStringLen(meta));
            SysFreeString(meta);
        }
        return piece;
    }

    /* The raw side the engine's pattern gives for the window of set 1. */
    std::vector<uint8_t> ExpectedSide(uint32_t enginePage, bool back, uint32_t lines) const
    {
        const WindowDescriptor &window = driver_->m_pSettings->m_Set1.window;
        const BYTE comp = window.get(WD::ImageComp);
        const uint32_t bytesPerLine
            = uint32_t {window.get(WD::HiBytePixelNum)} * 65536u + window.get(WD::PixelNum);
        const uint32_t pixels = PixelsPerLine();
        std::vector<uint8_t> side(size_t {lines} * bytesPerLine);
        for (uint32_t line = 0; line < lines; ++line)
            sim::fillPatternLine(
                std::span(side).subspan(size_t {line} * bytesPerLine, bytesPerLine), enginePage,
                back, line, pixels, comp);
        return side;
    }

    /* Pixels per line of set 1's window. */
    uint32_t PixelsPerLine() const
    {
        const WindowDescriptor &window = driver_->m_pSettings->m_Set1.window;
        return window.get(WD::Width) * window.get(WD::XRes) / 1200;
    }

    /* Window lines per side of set 1. */
    uint32_t SideLines() const
    {
        const WindowDescriptor &window = driver_->m_pSettings->m_Set1.window;
        const uint32_t lines
            = uint32_t {window.get(WD::HiByteLineNum)} * 65536u + window.get(WD::LineNum);
        return window.get(WD::SetCapEx1) & 0x10 ? lines / 2 : lines;
    }

    /* Current settings that scan both sides of the feeder's paper; the windows are set after. */
    void UseDuplexSettings()
    {
        BSTR supported = nullptr;
        ASSERT_EQ(driver_->GetScannerSupportedString(&supported), 0u);
        platform::UniqueBstr owned(supported);
        MSXML6StoreBSTR document;
        ASSERT_TRUE(settings::LoadDocument(document, owned.get()));
        ASSERT_TRUE(document.SelectNode(
            u"//Item[@Name=\"DocumentSource\"][@ID=\"ADF\"]//Item[@ID=\"Back1\"]"));
        ASSERT_TRUE(document.SetAttribute(u"IsSet", u"true"));
        std::u16string text;
        ASSERT_TRUE(settings::DocumentText(document, text));
        platform::UniqueBstr current(SysAllocString(text.c_str()));
        const DWORD result = driver_->SetScannerCurrentString(current.get());
        ASSERT_TRUE(result == 0 || result == LLD_ERR_VALUE_ADJUSTED) << result;
    }

    /* Set 1's window lines per side (both sides count in a duplex window). */
    void SetSideLines(uint32_t lines)
    {
        WindowDescriptor &window = Set(1).window;
        const uint32_t total = window.get(WD::SetCapEx1) & 0x10 ? lines * 2 : lines;
        window.set(WD::LineNum, static_cast<WORD>(total & 0xFFFF));
        window.set(WD::HiByteLineNum, static_cast<BYTE>(total >> 16));
    }

    DWORD lastBoundary_ = LLD_BOUNDARY_JOB;
};

} // namespace scanlld::test
