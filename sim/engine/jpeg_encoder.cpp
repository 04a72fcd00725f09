/*
 * Encoding a side with libjpeg-turbo and cutting the result into what the engine sends.
 */
#include "sim/engine/jpeg_encoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <span>

#include "sim/engine/bytes.h"
#include "sim/engine/sheet.h"

namespace sim {

namespace {

// Encodes one side of the pattern with libjpeg-turbo into memory and then cuts the file into the
// bytes and segments the engine sends. compress drives libjpeg with one row buffer that
// fillPatternLine refills for each scanline, and a libjpeg error jumps back to its setjmp. cut
// finds the entropy-coded data behind the SOS segment, drops the restart markers while recording
// each segment's end and lines, and keeps the header and end marker only for whole files.
constexpr uint32_t kMaxLines = 65500;
constexpr uint32_t kMaxRestartInterval = 0xFFFF;

struct ErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg's default error_exit ends the process; jumping back to compress's setjmp turns any error
// into a false return instead.
[[noreturn]] void onError(j_common_ptr c)
{
    std::longjmp(reinterpret_cast<ErrorExit *>(c->err)->jump, 1);
}

void noMessage(j_common_ptr)
{
}

struct Sampling {
    int h = 1, v = 1;
};

// These factors apply to the luma component only and chroma stays 1x1, so 2x2 halves the colour
// detail both ways and 2x1 halves it only horizontally.
Sampling lumaSampling(uint8_t compressArg)
{
    switch (compressArg) {
    case 1:
        return {2, 2};
    case 2:
        return {2, 1};
    default:
        return {1, 1};
    }
}

/* Kept free of objects with destructors: a libjpeg error leaves it by longjmp. */
bool compress(const JpegSideRequest &r, uint32_t lines, const std::vector<uint8_t> *app1,
              uint8_t *row, size_t rowBytes, unsigned char **out, unsigned long *outSize)
{
    jpeg_compress_struct c;
    ErrorExit error;
    c.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onError;
    error.manager.output_message = noMessage;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, out, outSize);
    c.image_width = r.pixelsPerLine;
    c.image_height = lines;
    c.input_components = r.colour ? 3 : 1;
    c.in_color_space = r.colour ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 50, TRUE); /* the standard tables as they stand */
    if (r.tables) {
        unsigned int luminance[DCTSIZE2], chrominance[DCTSIZE2];
        for (size_t i = 0; i < DCTSIZE2; ++i) {
            luminance[i] = (*r.tables)[i];
            chrominance[i] = (*r.tables)[DCTSIZE2 + i];
        }
        // Scale 100 keeps the sent values; with force_baseline libjpeg raises any 0 entry to 1.
        jpeg_add_quant_table(&c, 0, luminance, 100, TRUE);
        jpeg_add_quant_table(&c, 1, chrominance, 100, TRUE);
    }
    if (r.colour) {
        Sampling s = lumaSampling(r.compressArg);
        // For RGB input jpeg_set_defaults picks YCbCr with 2x2 luma, so this line also decides the
        // 1x1 case.
        c.comp_info[0].h_samp_factor = s.h;
        c.comp_info[0].v_samp_factor = s.v;
    }
    c.restart_interval = std::min(r.restartInterval, kMaxRestartInterval);
    c.density_unit = 1;
    c.X_density = uint16_t(r.xResolution);
    c.Y_density = uint16_t(r.yResolution);
    jpeg_start_compress(&c, TRUE);
    if (app1)
        jpeg_write_marker(&c, JPEG_APP0 + 1, app1->data(), unsigned(app1->size()));
    uint8_t composition = r.colour ? composition::kColour : composition::kGray;
    while (c.next_scanline < c.image_height) {
        fillPatternLine(std::span<uint8_t>(row, rowBytes), r.page, r.back, c.next_scanline,
                        r.pixelsPerLine, composition);
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

/* Offset of the first entropy-coded byte: behind the SOS segment. */
std::optional<size_t> entropyStart(std::span<const uint8_t> file)
{
    // Skips the 2-byte start-of-image marker, then hops from segment to segment; each length
    // counts itself but not the 2 marker bytes. A non-0xFF byte where a marker should be, or a
    // file that ends first, gives no start.
    size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        uint8_t marker = file[at + 1];
        size_t length = bytes::get16(file, at + 2);
        at += 2 + length;
        if (marker == 0xDA)
            return at;
    }
    return std::nullopt;
}

JpegSide cut(std::span<const uint8_t> file, const JpegSideRequest &r, uint32_t lines)
{
    JpegSide side;
    auto start = entropyStart(file);
    if (!start || file.size() < *start + 2)
        return side;
    // libjpeg ends the file with FF D9; those 2 bytes are left out of the scan and appended again
    // for whole files.
    size_t end = file.size() - 2; /* the end-of-image marker */
    if (r.wholeFile)
        side.bytes.assign(file.begin(), file.begin() + long(*start));
    side.bytes.reserve(file.size());
    const Sampling s = r.colour ? lumaSampling(r.compressArg) : Sampling {};
    const uint64_t mcuWidth = 8u * unsigned(s.h), mcuLines = 8u * unsigned(s.v);
    const uint64_t mcusPerRow = std::max<uint64_t>((r.pixelsPerLine + mcuWidth - 1) / mcuWidth, 1);
    const uint64_t interval = std::min(r.restartInterval, kMaxRestartInterval);
    uint64_t mcusDone = 0;
    uint32_t linesDone = 0;
    /* A segment's lines are those of the MCU rows it completes; the last one has the rest. */
    auto closeSegment = [&](bool last) {
        mcusDone += interval;
        const uint64_t rowsDone = mcusDone / mcusPerRow;
        const uint32_t upTo
            = last ? lines : uint32_t(std::min<uint64_t>(rowsDone * mcuLines, lines));
        side.segments.push_back({side.bytes.size(), upTo - linesDone});
        linesDone = upTo;
    };
    for (size_t i = *start; i < end; ++i) {
        // In entropy-coded data a 0xFF byte is followed by 0x00, so FF D0 to FF D7 can only be
        // restart markers. Both bytes are dropped, and the output size at that point is where the
        // segment ends.
        if (file[i] == 0xFF && i + 1 < end && file[i + 1] >= 0xD0 && file[i + 1] <= 0xD7) {
            closeSegment(false);
            ++i;
            continue;
        }
        side.bytes.push_back(file[i]);
    }
    if (r.wholeFile) {
        side.bytes.push_back(0xFF);
        side.bytes.push_back(0xD9);
    }
    closeSegment(true);
    side.segments.back().end = side.bytes.size();
    return side;
}

} // namespace

JpegSide encodeJpegSide(const JpegSideRequest &request)
{
    uint32_t lines = std::min(request.lines, kMaxLines);
    std::vector<uint8_t> app1;
    if (request.wholeFile)
        app1 = exifBlock(request.exifMake, request.exifModel);
    std::vector<uint8_t> row(lineBytes(request.pixelsPerLine,
                                       request.colour ? composition::kColour : composition::kGray));
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    bool ok = compress(request, lines, request.wholeFile ? &app1 : nullptr, row.data(), row.size(),
                       &out, &outSize);
    JpegSide side;
    if (ok && out)
        side = cut(std::span<const uint8_t>(out, outSize), request, lines);
    // jpeg_mem_dest allocates with malloc, so the buffer is freed here whether or not encoding
    // succeeded; free accepts null.
    std::free(out);
    return side;
}

std::vector<uint8_t> exifBlock(const std::optional<std::string> &make, const std::string &model)
{
    struct Entry {
        uint16_t tag;
        const std::string *text;
    };
    std::vector<Entry> entries;
    if (make)
        entries.push_back({0x010F, &*make});
    entries.push_back({0x0110, &model});

    constexpr size_t kTiff = 6;
    constexpr uint8_t kHead[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8};
    // The block holds 6 bytes "Exif\0\0", an 8-byte TIFF header, a 2-byte entry count, 12 bytes
    // per entry and a zero 4-byte next-IFD offset. With both entries that is 44 bytes, and any
    // longer texts are appended after it.
    std::vector<uint8_t> b(kTiff + 8 + 2 + 12 * entries.size() + 4, 0);
    std::copy(std::begin(kHead), std::end(kHead), b.begin());
    bytes::put16(b, kTiff + 8, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        size_t at = kTiff + 10 + 12 * i;
        const std::string &text = *entries[i].text;
        // Type 2 is ASCII, and the count includes the terminating zero, so "Orbit" counts 6.
        uint32_t count = uint32_t(text.size() + 1);
        bytes::put16(b, at, entries[i].tag);
        bytes::put16(b, at + 2, 2);
        bytes::put32(b, at + 4, count);
        // Up to 3 characters plus their zero fit in the value field itself; the zero is already
        // there from the zero-filled vector.
        if (count <= 4) {
            std::copy(text.begin(), text.end(), b.begin() + long(at + 8));
            continue;
        }
        bytes::put32(b, at + 8, uint32_t(b.size() - kTiff));
        b.insert(b.end(), text.begin(), text.end());
        // Offsets count from the TIFF header. A count of 6 takes the text and its zero, while 7
        // adds one pad byte so the next offset stays even.
        b.resize(b.size() + 1 + (count & 1), 0); /* the zero byte, then even alignment */
    }
    return b;
}

} // namespace sim
