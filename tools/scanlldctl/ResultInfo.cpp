/*
 * ResultInfo: the fields of a metadata document, absent ones at their defaults.
 */
#include "ResultInfo.h"

#include <cstdlib>

#include "XmlTree.h"

namespace scanlldctl {

namespace {

int64_t number(const XmlTree &tree, const char *xpath, int64_t fallback)
{
    const auto text = tree.text(xpath);
    if (!text || text->empty())
        return fallback;
    char *end = nullptr;
    const long long value = std::strtoll(text->c_str(), &end, 10);
    return *end == '\0' ? value : fallback;
}

} // namespace

std::optional<ResultInfo> parseResultInfo(std::string_view metadata)
{
    const XmlTree tree(metadata);
    if (!tree.ready())
        return std::nullopt;
    ResultInfo info;
    info.side = tree.text("/Result/Address/Side").value_or("");
    if (info.side.empty())
        return std::nullopt;
    info.duplex = tree.text("/Result/Address/ScanMode").value_or("") == "Duplex";
    info.jpeg = tree.text("/Result/Format/Compression").value_or("") == "JPG";
    info.pixels = tree.text("/Result/Format/Pixels").value_or("");
    info.gender = tree.text("/Result/Format/PixelGender").value_or("");
    info.bytesPerLine = number(tree, "/Result/Format/BytesPerLine", -1);
    info.bitsPerPixel = number(tree, "/Result/Format/BitsPerPixel", -1);
    info.width = number(tree, "/Result/ImageDimensions/Width", 0);
    info.length = number(tree, "/Result/ImageDimensions/Length", 0);
    info.linesPerSide = number(tree, "/Result/Address/LinesPerSide", 16);
    return info;
}

int64_t lineBytes(const ResultInfo &info)
{
    if (info.bytesPerLine >= 1)
        return info.bytesPerLine;
    return info.width * info.bitsPerPixel / 8;
}

} // namespace scanlldctl
