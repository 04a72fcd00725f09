/*
 * JPEG helpers of the engine's tests, independent of the engine's encoder: the standard
 * tables, a header built from the tables the test sent, and a decoder that reports failure
 * instead of ending the process.
 */
#pragma once

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <optional>
#include <vector>

namespace sim::test::jpeg {

using Bytes = std::vector<uint8_t>;
using Tables = std::array<uint8_t, 128>;

/* The example tables of the JPEG standard, natural order: luminance, then chrominance. */
inline Tables standardTables(uint32_t scale)
{
    static const uint8_t base[128] = {
        16,  11, 10, 16,  24,  40,  51, 61,  12,  12, 14, 19, 26, 58, 60,  55,  14,  13,  16,
        24,  40, 57, 69,  56,  14,  17, 22,  29,  51, 87, 80, 62, 18, 22,  37,  56,  68,  109,
        103, 77, 24, 35,  55,  64,  81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72,
        92,  95, 98, 112, 100, 103, 99, 17,  18,  24, 47, 99, 99, 99, 99,  18,  21,  26,  66,
        99,  99, 99, 99,  24,  26,  56, 99,  99,  99, 99, 99, 47, 66, 99,  99,  99,  99,  99,
        99,  99, 99, 99,  99,  99,  99, 99,  99,  99, 99, 99, 99, 99, 99,  99,  99,  99,  99,
        99,  99, 99, 99,  99,  99,  99, 99,  99,  99, 99, 99, 99, 99,
    };
    Tables t {};
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = uint8_t(std::clamp<uint32_t>((base[i] * scale + 50) / 100, 1, 255));
    return t;
}

/* Natural index of the k-th coefficient in zig-zag order. */
inline constexpr std::array<uint8_t, 64> kZigZag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

inline void put16(Bytes &b, uint32_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

/* SOI, DQT, DHT (the standard Huffman tables), DRI when asked, SOF0 and SOS for entropy data
 * of that many components (1 gray; 3 with luminance sampling h x v). */
inline Bytes header(const Tables &tables, uint32_t width, uint32_t height, int components,
                    uint8_t sampling, std::optional<uint16_t> restartInterval)
{
    Bytes h = {0xFF, 0xD8};
    for (int table = 0; table < (components == 3 ? 2 : 1); ++table) {
        h.insert(h.end(), {0xFF, 0xDB, 0, 67, uint8_t(table)});
        for (uint8_t natural : kZigZag)
            h.push_back(tables[size_t(64 * table + natural)]);
    }
    /* the standard Huffman tables, as libjpeg writes them in a table-only stream */
    jpeg_compress_struct c;
    jpeg_error_mgr error;
    c.err = jpeg_std_error(&error);
    jpeg_create_compress(&c);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = c.image_height = 8;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    for (auto *q : c.quant_tbl_ptrs) {
        if (q)
            q->sent_table = TRUE; /* ours are above */
    }
    jpeg_write_tables(&c);
    jpeg_destroy_compress(&c);
    /* strip its SOI and EOI; keep only the Huffman segments the components use */
    for (size_t at = 2; at + 4 <= size_t(size) && out[at] == 0xFF && out[at + 1] != 0xD9;) {
        size_t length = size_t(out[at + 2]) << 8 | out[at + 3];
        bool chroma = (out[at + 4] & 0x0F) == 1;
        if (out[at + 1] == 0xC4 && (components == 3 || !chroma))
            h.insert(h.end(), out + at, out + at + 2 + length);
        at += 2 + length;
    }
    std::free(out);
    if (restartInterval) {
        h.insert(h.end(), {0xFF, 0xDD, 0, 4});
        put16(h, *restartInterval);
    }
    h.insert(h.end(), {0xFF, 0xC0});
    put16(h, uint32_t(8 + 3 * components));
    h.push_back(8);
    put16(h, height);
    put16(h, width);
    h.push_back(uint8_t(components));
    for (int i = 0; i < components; ++i) {
        h.push_back(uint8_t(i + 1));
        h.push_back(i == 0 ? sampling : 0x11);
        h.push_back(i == 0 ? 0 : 1);
    }
    h.insert(h.end(), {0xFF, 0xDA});
    put16(h, uint32_t(6 + 2 * components));
    h.push_back(uint8_t(components));
    for (int i = 0; i < components; ++i) {
        h.push_back(uint8_t(i + 1));
        h.push_back(i == 0 ? 0x00 : 0x11);
    }
    h.insert(h.end(), {0, 63, 0});
    return h;
}

struct Image {
    uint32_t width = 0, height = 0;
    int components = 0;
    Bytes pixels;
};

namespace detail {
struct ErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool warned = false;
};
[[noreturn]] inline void onError(j_common_ptr c)
{
    std::longjmp(reinterpret_cast<ErrorExit *>(c->err)->jump, 1);
}
inline void onMessage(j_common_ptr c, int level)
{
    if (level < 0)
        reinterpret_cast<ErrorExit *>(c->err)->warned = true;
}
/* No object with a destructor lives here: an error leaves by longjmp. */
inline bool decodeInto(const Bytes &file, Image &image, uint8_t *pixels, size_t capacity)
{
    jpeg_decompress_struct d;
    ErrorExit error;
    d.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onError;
    error.manager.emit_message = onMessage;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), (unsigned long)file.size());
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    image.width = d.output_width;
    image.height = d.output_height;
    image.components = d.output_components;
    size_t row = size_t(d.output_width) * size_t(d.output_components);
    while (d.output_scanline < d.output_height
           && (size_t(d.output_scanline) + 1) * row <= capacity) {
        JSAMPROW rows[1] = {pixels + size_t(d.output_scanline) * row};
        jpeg_read_scanlines(&d, rows, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return !error.warned;
}
} // namespace detail

/* The decoded image, or nothing when libjpeg failed or warned (corrupt data). */
inline std::optional<Image> decode(const Bytes &file, size_t maxBytes = 1 << 24)
{
    Image image;
    Bytes pixels(maxBytes);
    if (!detail::decodeInto(file, image, pixels.data(), pixels.size()))
        return std::nullopt;
    pixels.resize(size_t(image.width) * image.height * size_t(image.components));
    image.pixels = std::move(pixels);
    return image;
}

} // namespace sim::test::jpeg
