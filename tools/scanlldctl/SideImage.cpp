/*
 * SideImage: splitting interleaved sides, PNM and metadata files.
 */
#include "SideImage.h"

#include <algorithm>
#include <optional>

namespace scanlldctl {

std::pair<SideImage, SideImage> splitInterleaved(const SideImage &both)
{
    // Both halves carry the whole side's metadata and last piece info.
    SideImage front {"Front", {}, both.metadata, both.last};
    SideImage back {"Back", {}, both.metadata, both.last};
    const int64_t line = lineBytes(both.last);
    // A LinesPerSide that is zero or less falls back to blocks of 16 lines.
    const int64_t lines = both.last.linesPerSide > 0 ? both.last.linesPerSide : 16;
    // Without a line length the bytes can't be split, so they all go to the front and the back
    // stays empty.
    if (line <= 0) {
        front.data = both.data;
        return {front, back};
    }
    // E.g. 2400-byte lines and 16 lines per side make 38400-byte blocks: bytes 0–38399 to the
    // front, 38400–76799 to the back, and so on. A short last block goes to whichever side is
    // next.
    const size_t block = static_cast<size_t>(line * lines);
    bool toFront = true;
    for (size_t at = 0; at < both.data.size(); at += block) {
        const size_t end = std::min(both.data.size(), at + block);
        auto &into = toFront ? front.data : back.data;
        into.insert(into.end(), both.data.begin() + static_cast<ptrdiff_t>(at),
                    both.data.begin() + static_cast<ptrdiff_t>(end));
        toFront = !toFront;
    }
    return {front, back};
}

std::optional<PnmLayout> pnmLayout(const SideImage &side, std::string *error)
{
    const ResultInfo &info = side.last;
    PnmLayout layout;
    switch (info.bitsPerPixel) {
    case 1:
        layout.kind = '4';
        break;
    case 8:
        layout.kind = '5';
        break;
    case 24:
        layout.kind = '6';
        break;
    default:
        *error = "no image file for " + std::to_string(info.bitsPerPixel) + " bits per pixel";
        return std::nullopt;
    }
    layout.lineBytes = lineBytes(info);
    if (layout.lineBytes <= 0) {
        *error = "the side's metadata gives no line length";
        return std::nullopt;
    }
    // Width comes from the line length, so padding bytes count as pixels: 313 bytes at 1 bit give
    // 2504, and 7500 bytes at 24 bits give 2500.
    layout.width = layout.lineBytes * 8 / info.bitsPerPixel;
    const int64_t whole = static_cast<int64_t>(side.data.size()) / layout.lineBytes;
    // A trailing partial line is dropped: 10000 bytes of 3000-byte lines with Length 5 give 3
    // whole lines, so the height is 3.
    layout.height = info.length > 0 && info.length <= whole ? info.length : whole;
    return layout;
}

std::vector<uint8_t> pnmFile(const SideImage &side, const PnmLayout &layout)
{
    std::string header = std::string("P") + layout.kind + "\n" + std::to_string(layout.width) + " "
        + std::to_string(layout.height) + "\n";
    // P4 has no maximum-value line; P5 and P6 use 255.
    if (layout.kind != '4')
        header += "255\n";
    std::vector<uint8_t> file(header.begin(), header.end());
    // This never exceeds the side's bytes, because pnmLayout keeps the height at most the whole
    // lines held.
    const size_t bytes = static_cast<size_t>(layout.lineBytes * layout.height);
    const size_t start = file.size();
    file.insert(file.end(), side.data.begin(), side.data.begin() + static_cast<ptrdiff_t>(bytes));
    const bool invert = (layout.kind == '4' && side.last.gender == "BlackIsZero")
        || (layout.kind == '5' && side.last.gender == "WhiteIsZero");
    // Inversion starts at start, so the header stays as written.
    if (invert) {
        for (size_t i = start; i < file.size(); ++i)
            file[i] = static_cast<uint8_t>(~file[i]);
    }
    if (layout.kind == '6' && side.last.pixels == "BGR") {
        // Swaps the first and third byte of each 3-byte pixel; the i + 2 bound leaves an
        // incomplete last pixel alone.
        for (size_t i = start; i + 2 < file.size(); i += 3)
            std::swap(file[i], file[i + 2]);
    }
    return file;
}

namespace {

constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kEndOfImage = 0xD9;

/* The offset of the first marker segment of the JPEG header that the predicate takes (its
 * marker, its length), up to the start of the scan or the end of the image, which are offered
 * too; nothing when none is taken. */
template<typename Take>
std::optional<size_t> findSegment(const std::vector<uint8_t> &file, Take take)
{
    // Starts after the 2-byte start-of-image marker. Each step needs a marker and its length (4
    // bytes), and the walk stops at the first byte that is not 0xFF.
    size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        const uint8_t marker = file[at + 1];
        // 0xFF fill bytes before a marker are skipped one at a time.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // The big-endian length counts its own two bytes but not the marker, hence the step of 2 +
        // segment.
        const size_t segment = size_t(file[at + 2]) << 8 | file[at + 3];
        if (take(marker, at, segment))
            return at;
        // Entropy-coded data follow these markers, so the walk ends after offering them.
        if (marker == kStartOfScan || marker == kEndOfImage)
            break;
        at += 2 + segment;
    }
    return std::nullopt;
}

} // namespace

std::vector<uint8_t> jpegFile(const SideImage &side)
{
    std::vector<uint8_t> file = side.data;
    const int64_t length = side.last.length;
    if (length <= 0)
        return file;
    const auto frame = findSegment(file, [&](uint8_t marker, size_t at, size_t segment) {
        // An SOF0–SOF3 frame header whose segment lies wholly in the data; a length of at least 8
        // covers precision, height, width and component count.
        return marker >= 0xC0 && marker <= 0xC3 && segment >= 8 && at + 2 + segment <= file.size();
    });
    if (frame) {
        const size_t at = *frame;
        // The height sits big-endian after the length and precision bytes, and it is only ever
        // lowered: a header of 3508 lines with Length 2000 becomes 0x07 0xD0, while a larger
        // Length leaves it.
        const int64_t height = int64_t(file[at + 5]) << 8 | file[at + 6];
        if (length < height) {
            file[at + 5] = static_cast<uint8_t>(length >> 8);
            file[at + 6] = static_cast<uint8_t>(length);
        }
    }
    return file;
}

bool jpegHasScan(const SideImage &side)
{
    return findSegment(side.data,
                       [&](uint8_t marker, size_t at, size_t segment) {
                           // At least one byte must follow the SOS segment, so data that end with
                           // the SOS header alone count as no scan.
                           return marker == kStartOfScan && at + 2 + segment < side.data.size();
                       })
        .has_value();
}

bool markedBlank(const SideImage &side)
{
    for (const std::string &document : side.metadata) {
        // A plain substring search; the documents are not parsed.
        if (document.find("<PageWasBlank/>") != std::string::npos)
            return true;
    }
    return false;
}

std::string metadataFile(const SideImage &side)
{
    std::string file = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Operation>\n";
    for (const std::string &document : side.metadata) {
        std::string_view body = document;
        // Declarations are stripped so that each document can nest inside the one Operation
        // element. An unterminated declaration drops the whole document.
        if (body.starts_with("<?xml")) {
            const size_t end = body.find("?>");
            body.remove_prefix(end == std::string_view::npos ? body.size() : end + 2);
        }
        while (!body.empty() && (body.front() == '\n' || body.front() == '\r'))
            body.remove_prefix(1);
        file.append(body);
        file += "\n";
    }
    file += "</Operation>\n";
    return file;
}

} // namespace scanlldctl
