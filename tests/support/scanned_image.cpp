#include "tests/support/scanned_image.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <jpeglib.h>
#include <stdexcept>

#include "sim/engine/sheet.h"

namespace scanstack::test {

std::string fileText(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

ScannedImage readPnm(const std::filesystem::path &path)
{
    const std::string text = fileText(path);
    ScannedImage image;
    char kind = 0;
    int maxval = 0, used = 0;
    if (std::sscanf(text.c_str(), "P%c %d %d %d%n", &kind, &image.width, &image.height, &maxval,
                    &used)
            != 4
        || maxval != 255)
        return {};
    image.channels = kind == '6' ? 3 : 1;
    image.pixels.assign(text.begin() + used + 1, text.end());
    return image;
}

ScannedImage readJpeg(const std::filesystem::path &path)
{
    const std::string bytes = fileText(path);
    jpeg_decompress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    errors.error_exit = [](j_common_ptr) { throw std::runtime_error("not a JPEG file"); };
    ScannedImage image;
    try {
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.data()),
                     static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&info, TRUE);
        jpeg_start_decompress(&info);
        image.width = static_cast<int>(info.output_width);
        image.height = static_cast<int>(info.output_height);
        image.channels = info.output_components;
        image.pixels.resize(size_t(image.width) * image.height * image.channels);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row
                = image.pixels.data() + size_t(info.output_scanline) * image.width * image.channels;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        image.warnings = errors.num_warnings;
    } catch (const std::exception &) {
        image = {};
    }
    jpeg_destroy_decompress(&info);
    return image;
}

int patternDistance(const ScannedImage &image, uint32_t page, bool back)
{
    int worst = 0;
    for (int line = 0; line < image.height; ++line) {
        for (int x = 0; x < image.width; ++x) {
            for (int c = 0; c < image.channels; ++c) {
                const int want
                    = sim::patternSample(page, back, uint32_t(line), uint32_t(x), uint32_t(c));
                const int got = image.pixels[(size_t(line) * image.width + x) * image.channels + c];
                worst = std::max(worst, std::abs(want - got));
            }
        }
    }
    return worst;
}

} // namespace scanstack::test
