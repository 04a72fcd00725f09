/*
 * Builds JPEG files with libjpeg from synthetic images and chosen quantization tables, decodes
 * them back, splits them into marker segments, and reads Make and Model from an Exif payload with
 * libexif. Encoding and decoding install an error manager whose error_exit longjmps back to a
 * setjmp placed before any libjpeg call. There the struct is destroyed and an empty result
 * returned. Warnings are counted rather than printed, and Decode rejects any file that raised one.
 * EntropyData and SegmentPayload share one walk over the segments, which ends at the scan header.
 */
#include "framing_support.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <libexif/exif-data.h>

namespace framing_test {
namespace {

// base must stay the first member, because JumpOnError casts the jpeg_error_mgr pointer libjpeg
// holds back to the whole struct to reach jump.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg expects error_exit never to return, so failures reach the caller by jumping back to its
// setjmp.
void JumpOnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

// In libjpeg a negative level marks a warning and other levels are trace output. Warnings are
// therefore counted silently and trace messages dropped.
void CountWarning(j_common_ptr info, int level)
{
    if (level < 0)
        ++info->err->num_warnings;
}

void InstallErrorManager(ErrorManager &manager, j_common_ptr info)
{
    info->err = jpeg_std_error(&manager.base);
    manager.base.error_exit = JumpOnError;
    manager.base.emit_message = CountWarning;
}

// Copies the 64 values into the unsigned int array libjpeg takes. Scale 100 keeps them as given,
// and TRUE limits them to the baseline range.
void AddTable(jpeg_compress_struct &info, int which, const uint8_t *natural)
{
    unsigned int table[64];
    for (int i = 0; i < 64; ++i)
        table[i] = natural[i];
    jpeg_add_quant_table(&info, which, table, 100, TRUE);
}

/* Calls visit(code, payload offset, payload length) for each segment before the scan data;
 * answers the offset after the scan header, or 0 when the file is malformed. */
template<typename Visit> size_t WalkSegments(const std::vector<uint8_t> &file, Visit visit)
{
    // Starts at 2 to skip SOI, and returns 0 on meeting a byte other than 0xFF before SOS. A
    // length counts its own two bytes, so FF DB 00 05 gives a 3-byte payload at at+4 and the next
    // segment at at+7.
    size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        const uint8_t code = file[at + 1];
        const size_t length = size_t {file[at + 2]} << 8 | file[at + 3];
        if (length < 2 || at + 2 + length > file.size())
            return 0;
        visit(code, at + 4, length - 2);
        at += 2 + length;
        if (code == 0xDA)
            return at;
    }
    return 0;
}

} // namespace

// Each sample is a gradient (5 per column, 3 per row, 70 per component) with 60 added on alternate
// 8×8 blocks, giving sharp block edges. For x=8, y=0, c=0 the value is 40 + 60 = 100.
Image TestImage(unsigned width, unsigned height, int components)
{
    Image image {width, height, components, {}};
    image.samples.reserve(size_t {width} * height * static_cast<unsigned>(components));
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                const unsigned edge = (x / 8 + y / 8) % 2 ? 60 : 0;
                image.samples.push_back(static_cast<uint8_t>(
                    (x * 5 + y * 3 + static_cast<unsigned>(c) * 70 + edge) % 256));
            }
    return image;
}

std::vector<uint8_t> EncodeWithTables(const Image &image, const uint8_t *luminance,
                                      const uint8_t *chrominance, const EncodeOptions &options)
{
    jpeg_compress_struct info {};
    ErrorManager errors;
    InstallErrorManager(errors, reinterpret_cast<j_common_ptr>(&info));
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // setjmp returns nonzero here after a longjmp. jpeg_mem_dest may already have set buffer, so
    // it is freed along with the struct.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = image.width;
    info.image_height = image.height;
    info.input_components = image.components;
    info.in_color_space = image.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    AddTable(info, 0, luminance);
    if (image.components == 3) {
        AddTable(info, 1, chrominance);
        // Only luminance sampling is set here: code 3 gives 1×1, code 1 gives 2×2, and any other
        // code gives 2×1.
        info.comp_info[0].h_samp_factor = options.code == 3 ? 1 : 2;
        info.comp_info[0].v_samp_factor = options.code == 1 ? 2 : 1;
    }
    // Zero, libjpeg's default, writes no restart markers.
    info.restart_interval = options.restartMcus;
    jpeg_start_compress(&info, TRUE);
    const size_t stride = size_t {image.width} * static_cast<unsigned>(image.components);
    while (info.next_scanline < info.image_height) {
        // libjpeg's row type is non-const, but compression only reads the row.
        JSAMPROW row = const_cast<JSAMPROW>(image.samples.data() + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> file(buffer, buffer + size);
    std::free(buffer);
    return file;
}

// The entropy-coded data lies between the end of the SOS header and the file's last two bytes. A
// malformed or too short file yields an empty vector.
std::vector<uint8_t> EntropyData(const std::vector<uint8_t> &file)
{
    const size_t start = WalkSegments(file, [](uint8_t, size_t, size_t) {});
    if (start == 0 || file.size() < start + 2)
        return {};
    return {file.begin() + static_cast<std::ptrdiff_t>(start), file.end() - 2};
}

std::optional<Image> Decode(const std::vector<uint8_t> &file)
{
    jpeg_decompress_struct info {};
    ErrorManager errors;
    InstallErrorManager(errors, reinterpret_cast<j_common_ptr>(&info));
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), file.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    Image image {info.output_width, info.output_height, info.output_components, {}};
    const size_t stride = size_t {image.width} * static_cast<unsigned>(image.components);
    image.samples.resize(stride * image.height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.samples.data() + info.output_scanline * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    // The count is read before jpeg_destroy_decompress releases the struct. Any warning turns an
    // otherwise decoded image into nullopt.
    const long warnings = info.err->num_warnings;
    jpeg_destroy_decompress(&info);
    if (warnings != 0)
        return std::nullopt;
    return image;
}

// Keeps only the first segment with the code. Segments after the scan header are never seen,
// because the walk stops there.
std::optional<std::vector<uint8_t>> SegmentPayload(const std::vector<uint8_t> &file, uint8_t code)
{
    std::optional<std::vector<uint8_t>> payload;
    WalkSegments(file, [&](uint8_t found, size_t offset, size_t length) {
        if (found == code && !payload)
            payload.emplace(file.begin() + static_cast<std::ptrdiff_t>(offset),
                            file.begin() + static_cast<std::ptrdiff_t>(offset + length));
    });
    return payload;
}

// Looks only in IFD0: a tag absent there reads as nullopt, and a payload libexif cannot parse
// leaves both unset. exif_entry_get_value formats each value into at most 255 characters.
ExifRead ReadExifNames(const std::vector<uint8_t> &app1Payload)
{
    ExifRead read;
    ExifData *data = exif_data_new_from_data(app1Payload.data(),
                                             static_cast<unsigned int>(app1Payload.size()));
    if (!data)
        return read;
    auto value = [&](ExifTag tag) -> std::optional<std::string> {
        ExifEntry *entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], tag);
        if (!entry)
            return std::nullopt;
        char text[256] = {};
        exif_entry_get_value(entry, text, sizeof text);
        return std::string(text);
    };
    read.make = value(EXIF_TAG_MAKE);
    read.model = value(EXIF_TAG_MODEL);
    exif_data_unref(data);
    return read;
}

} // namespace framing_test
