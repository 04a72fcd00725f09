/*
 * The settings document of a scan, edited in the parsed supported document.
 */
#include "ScanSettings.h"

#include <vector>

#include "XmlTree.h"

namespace scanlldctl {

namespace {

const xmlChar *xml(const char *text)
{
    return reinterpret_cast<const xmlChar *>(text);
}

// Off removes the attribute entirely rather than writing "false", so an unchosen item carries no
// mark at all.
void setMark(xmlNodePtr node, const char *name, bool on)
{
    if (on)
        xmlSetProp(node, xml(name), xml("true"));
    else
        xmlUnsetProp(node, xml(name));
}

/* Sets exactly the item of that Type among items; the chosen one, or null when none has it. */
xmlNodePtr setItemOfType(const std::vector<xmlNodePtr> &items, const std::string &type)
{
    xmlNodePtr chosen = nullptr;
    for (xmlNodePtr item : items) {
        // Only the first item of the type is marked; a later item of the same type is unset like
        // the rest, so at most one item ends up set.
        const bool match = !chosen && attributeText(item, "Type") == type;
        setMark(item, "IsSet", match);
        if (match)
            chosen = item;
    }
    return chosen;
}

/* Makes the value of that text current among an Enum's values; false when none has it, with
 * the offered values in *offered. */
bool chooseValue(const std::vector<xmlNodePtr> &values, const std::string &text,
                 std::string *offered)
{
    bool found = false;
    for (xmlNodePtr value : values) {
        const std::string valueText = nodeText(value);
        // Like setItemOfType, the first match wins and every other value loses IsCurrent. Every
        // value text goes into *offered, including those after the match: values 150, 300, 600
        // asked for "200" give false and "150, 300, 600".
        const bool match = !found && valueText == text;
        setMark(value, "IsCurrent", match);
        found = found || match;
        *offered += (offered->empty() ? "" : ", ") + valueText;
    }
    return found;
}

// Color leaves the switch and reaches the final return, so each mode yields a Type.
const char *streamType(ColorMode mode)
{
    switch (mode) {
    case ColorMode::LineArt:
        return "Mono";
    case ColorMode::Gray:
        return "Gray";
    case ColorMode::Color:
        break;
    }
    return "Color";
}

/* Chooses the stream, its resolution and its JPEG transfer below one image source. */
bool chooseStream(const XmlTree &editor, xmlNodePtr imageSource, const ScanRequest &request,
                  std::string *error)
{
    // The relative ".//" limits the search to streams below this image source, so front and back
    // each get their own stream chosen.
    xmlNodePtr stream = setItemOfType(editor.select(imageSource, ".//Item[@Name='Stream']"),
                                      streamType(request.color));
    if (!stream) {
        *error = std::string("the scanner has no ") + streamType(request.color) + " stream";
        return false;
    }
    std::string offered;
    // The match is on text, so the value must read exactly as the decimal digits of the
    // resolution.
    if (!chooseValue(editor.select(stream, "./Resolutions/Enum/Value"),
                     std::to_string(request.resolution), &offered)) {
        *error = "the scanner does not scan at " + std::to_string(request.resolution)
            + " dpi (it offers " + offered + ")";
        return false;
    }
    const auto jpeg = editor.select(stream, ".//JPEGTransfer/Enum/Value");
    // A stream without JPEGTransfer values is accepted as it stands when no JPEG is asked.
    if (jpeg.empty()) {
        if (!request.jpeg)
            return true;
        *error = "JPEG transfer needs gray or colour";
        return false;
    }
    offered.clear();
    // Off is chosen explicitly when JPEG is not asked, so a value that was current before is
    // cleared.
    return chooseValue(jpeg, request.jpeg ? "On" : "Off", &offered);
}

} // namespace

std::optional<std::string> scanSettingsDocument(std::string_view supported,
                                                const ScanRequest &request, std::string *error)
{
    // The tree is not ready when the text does not parse or has no document element.
    XmlTree editor(supported);
    if (!editor.ready()) {
        *error = "the scanner's supported settings do not parse";
        return std::nullopt;
    }
    const bool feeder = request.source == ScanSource::Feeder;
    // The absolute "//" finds DocumentSource items anywhere in the document; only the first of
    // type ADF or Flatbed stays set.
    xmlNodePtr source = setItemOfType(editor.select(nullptr, "//Item[@Name='DocumentSource']"),
                                      feeder ? "ADF" : "Flatbed");
    if (!source) {
        *error = std::string("the scanner has no ") + (feeder ? "feeder" : "flatbed");
        return std::nullopt;
    }
    const auto imageSources = editor.select(source, ".//Item[@Name='ImageSource']");
    std::vector<xmlNodePtr> chosen;
    // Every image source of the chosen source is marked or unmarked: Front always, Back only for
    // both sides, and any other type is unset.
    for (xmlNodePtr imageSource : imageSources) {
        const std::string type = attributeText(imageSource, "Type");
        const bool wanted = type == "Front" || (request.duplex && type == "Back");
        setMark(imageSource, "IsSet", wanted);
        if (wanted)
            chosen.push_back(imageSource);
    }
    // Both sides need two chosen image sources and one side needs one. A flatbed with only a Front
    // asked for both sides gives 1 and fails; a source without Front asked for one side gives 0.
    if (chosen.size() != (request.duplex ? 2u : 1u)) {
        *error = std::string("the ") + (feeder ? "feeder" : "flatbed")
            + (request.duplex ? " does not scan both sides" : " has no front side");
        return std::nullopt;
    }
    for (xmlNodePtr imageSource : chosen) {
        // The first image source whose stream can't be chosen stops the document, with *error
        // already set by chooseStream.
        if (!chooseStream(editor, imageSource, request, error))
            return std::nullopt;
    }
    // The edited tree goes out whole and without a declaration.
    return editor.dump();
}

} // namespace scanlldctl
