/*
 * ResultInfo: what the tool needs of one piece's metadata document (a Result document): the
 * side it belongs to, the scan mode, the format and the dimensions.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <libxml/tree.h>

namespace scanlldctl {

struct ResultInfo {
    std::string side; /* Front, Back or Both */
    bool duplex = false; /* ScanMode Duplex */
    bool jpeg = false; /* Compression JPG */
    std::string pixels; /* RGB, BGR, SingleChannel */
    std::string gender; /* BlackIsZero, WhiteIsZero */
    int64_t bytesPerLine = -1;
    int64_t bitsPerPixel = -1;
    int64_t width = 0;
    int64_t length = 0;
    int64_t linesPerSide = 16;
};

/* The fields of a metadata document; nothing when it does not parse or names no side. */
std::optional<ResultInfo> parseResultInfo(std::string_view metadata);
/* The same of a Result element of a parsed document, such as one of an Operation document. */
std::optional<ResultInfo> resultInfoOf(xmlNodePtr result);

/* Bytes of one line of the piece's image: BytesPerLine, else Width x BitsPerPixel / 8. */
int64_t lineBytes(const ResultInfo &info);

} // namespace scanlldctl
