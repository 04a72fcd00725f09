/*
 * JPEG sides of the simulated engine: one side of the pattern encoded with libjpeg-turbo from
 * the quantization tables the driver sent, cut into the pieces the engine sends.
 *
 * Decisions: the tables are used at scale 100 (as sent); without tables the standard ones
 * are used unscaled. Colour sampling from the window's compression argument: 1 gives 2x2,
 * 2 gives 2x1, any other 1x1; gray is one component. Huffman tables are libjpeg's defaults
 * (the standard ones). With a restart interval the encoder writes a restart marker every that
 * many MCUs; the markers are taken out of the stream and each segment's end and lines (those
 * of the MCU rows it completes; the last segment has the rest) are kept, so the engine can
 * pause there and the driver can write the marker itself. Without a
 * whole file only the entropy-coded data go out (no header, no end marker); a whole file keeps
 * its header, an APP1 Exif block of its own and its end marker. A side holds at most 65500
 * lines, libjpeg's limit.
 *
 * Thread rule: reentrant.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct JpegSideRequest {
    uint32_t page = 1;
    bool back = false;
    uint32_t pixelsPerLine = 0;
    uint32_t lines = 0;
    bool colour = false;
    uint8_t compressArg = 0;
    uint32_t xResolution = 0;
    uint32_t yResolution = 0;
    /* luminance then chrominance, 64 each, natural order */
    std::optional<std::array<uint8_t, 128>> tables;
    uint32_t restartInterval = 0; /* MCUs per restart segment, at most 65535; 0: none */
    bool wholeFile = false;
    std::optional<std::string> exifMake; /* whole files: the Exif Make entry, none when empty */
    std::string exifModel;
};

struct JpegSegment {
    size_t end = 0; /* offset in the side's bytes where the segment ends */
    uint32_t lines = 0;
};

struct JpegSide {
    std::vector<uint8_t> bytes;
    std::vector<JpegSegment> segments; /* in order; the last ends at bytes.size() */
};

/* Empty bytes when libjpeg refuses the request. */
JpegSide encodeJpegSide(const JpegSideRequest &request);

/* The APP1 payload of a whole file: "Exif", two zero bytes, a big-endian TIFF header and one
 * IFD with the Make entry (when given) and the Model entry; values of up to 4 bytes inline. */
std::vector<uint8_t> exifBlock(const std::optional<std::string> &make, const std::string &model);

} // namespace sim
