/*
 * SideImage: one side of a page as the driver delivered it (its bytes and the metadata
 * document of every piece), and the two things done with a finished side: splitting the
 * interleaved form into its two sides, and the portable anymap (PNM) of a raw side.
 *
 * Decisions: a raw side's geometry comes from its last piece (BytesPerLine, BitsPerPixel,
 * Length): the height is Length when the bytes hold that many lines, else the whole lines the
 * bytes hold. Line art is written as P4 (1 is black), gray as P5, colour as P6 (RGB order), so
 * BlackIsZero line art and WhiteIsZero gray are inverted and BGR colour is reordered.
 * Interleaved data alternate blocks of LinesPerSide lines, the front first. A JPEG side's
 * header announces the window's lines; when the side ended sooner (length detection), its
 * frame header gets the side's Length, so that viewers show no lines that never came.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ResultInfo.h"

namespace scanlldctl {

struct SideImage {
    std::string side; /* Front, Back or Both */
    std::vector<uint8_t> data;
    std::vector<std::string> metadata;
    ResultInfo last;
};

/* Front and back of an interleaved (Both) side. */
std::pair<SideImage, SideImage> splitInterleaved(const SideImage &both);

struct PnmLayout {
    char kind = '6'; /* P4, P5 or P6 */
    int64_t width = 0;
    int64_t height = 0;
    int64_t lineBytes = 0;
};

/* The layout of a raw side, or nothing with the reason in *error. */
std::optional<PnmLayout> pnmLayout(const SideImage &side, std::string *error);
/* The PNM file of a raw side in that layout. */
std::vector<uint8_t> pnmFile(const SideImage &side, const PnmLayout &layout);

/* The JPEG file of a JPEG side. */
std::vector<uint8_t> jpegFile(const SideImage &side);
/* True when a JPEG side's data go on past the header into a scan: a side the engine found
 * blank may come as the header alone, which no decoder takes for an image. */
bool jpegHasScan(const SideImage &side);

/* True when the driver said of the side that its page was blank. */
bool markedBlank(const SideImage &side);

/* The metadata documents of a side in one document, an Operation element of Result
 * elements, as the HAL gathers them. */
std::string metadataFile(const SideImage &side);

} // namespace scanlldctl
