/*
 * ResultInfo: the fields of a metadata document, absent ones at their defaults. The fields are
 * found by walking the element's children, as the paths /Result/Address/Side and the like
 * select them, so that the Result elements of a parsed Operation document are read in place.
 */
#include "ResultInfo.h"

#include <cstdlib>
#include <initializer_list>
#include <span>

#include "XmlTree.h"

namespace scanlldctl {

namespace {

/* Whether node is an element of that name in no namespace, as an XPath name test takes it. */
bool isElement(xmlNodePtr node, std::string_view name)
{
    return node->type == XML_ELEMENT_NODE && !node->ns
        && name == reinterpret_cast<const char *>(node->name);
}

/* The first element in document order at the path of child names below node. */
xmlNodePtr firstAt(xmlNodePtr node, std::span<const std::string_view> path)
{
    if (path.empty())
        return node;
    for (xmlNodePtr child = node->children; child; child = child->next)
        if (isElement(child, path.front()))
            if (xmlNodePtr found = firstAt(child, path.subspan(1)))
                return found;
    return nullptr;
}

std::optional<std::string> text(xmlNodePtr result, std::initializer_list<std::string_view> path)
{
    xmlNodePtr node = firstAt(result, std::span(path.begin(), path.size()));
    return node ? std::optional<std::string>(nodeText(node)) : std::nullopt;
}

int64_t number(xmlNodePtr result, std::initializer_list<std::string_view> path, int64_t fallback)
{
    const auto value = text(result, path);
    if (!value || value->empty())
        return fallback;
    char *end = nullptr;
    const long long parsed = std::strtoll(value->c_str(), &end, 10);
    return *end == '\0' ? parsed : fallback;
}

} // namespace

std::optional<ResultInfo> parseResultInfo(std::string_view metadata)
{
    const XmlTree tree(metadata);
    if (!tree.ready())
        return std::nullopt;
    return resultInfoOf(tree.root());
}

std::optional<ResultInfo> resultInfoOf(xmlNodePtr result)
{
    if (!isElement(result, "Result"))
        return std::nullopt;
    ResultInfo info;
    info.side = text(result, {"Address", "Side"}).value_or("");
    if (info.side.empty())
        return std::nullopt;
    info.duplex = text(result, {"Address", "ScanMode"}).value_or("") == "Duplex";
    info.jpeg = text(result, {"Format", "Compression"}).value_or("") == "JPG";
    info.pixels = text(result, {"Format", "Pixels"}).value_or("");
    info.gender = text(result, {"Format", "PixelGender"}).value_or("");
    info.bytesPerLine = number(result, {"Format", "BytesPerLine"}, -1);
    info.bitsPerPixel = number(result, {"Format", "BitsPerPixel"}, -1);
    info.width = number(result, {"ImageDimensions", "Width"}, 0);
    info.length = number(result, {"ImageDimensions", "Length"}, 0);
    info.linesPerSide = number(result, {"Address", "LinesPerSide"}, 16);
    return info;
}

int64_t lineBytes(const ResultInfo &info)
{
    if (info.bytesPerLine >= 1)
        return info.bytesPerLine;
    return info.width * info.bitsPerPixel / 8;
}

} // namespace scanlldctl
