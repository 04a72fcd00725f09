/*
 * The sheet ledger's names and text form.
 */
#include "sim/engine/sheet_ledger.h"

#include <algorithm>

namespace sim {

// These are the names sheetRecordText prints; "?" appears only for a value outside the five
// enumerators.
const char *sheetFateName(SheetFate fate)
{
    switch (fate) {
    case SheetFate::Open:
        return "open";
    case SheetFate::Scanned:
        return "scanned";
    case SheetFate::Cut:
        return "cut";
    case SheetFate::Dropped:
        return "dropped";
    case SheetFate::Jammed:
        return "jammed";
    }
    return "?";
}

bool SheetRecord::whole() const
{
    // A record with no sides, such as a sheet that jammed as the engine pulled it, is never whole,
    // although all_of alone would be true on an empty range.
    return !sides.empty()
        && std::all_of(sides.begin(), sides.end(), [](const SideRecord &s) { return s.ended; });
}

namespace {

const char *sideName(SideRecord::Which which)
{
    switch (which) {
    case SideRecord::Which::Front:
        return "front";
    case SideRecord::Which::Back:
        return "back";
    case SideRecord::Which::Stream:
        return "stream";
    }
    return "?";
}

const char *sideState(const SideRecord &side)
{
    // Blank is checked first, so a blank side reads "blank" whether or not it has ended.
    if (side.blank)
        return "blank";
    return side.ended ? "end" : "open";
}

} // namespace

std::string sheetRecordText(const SheetRecord &record)
{
    std::string text = "page=" + std::to_string(record.page);
    // loaded 0 marks the default supply and prints as "sheet=-".
    text += " sheet=" + (record.loaded ? std::to_string(record.loaded) : std::string("-"));
    text += record.feeder ? " feeder" : " glass";
    text += std::string(" fate=") + sheetFateName(record.fate);
    for (const SideRecord &side : record.sides) {
        // Each side adds "name=sent/size/state", e.g. " front=1000/1000/end"; a JPEG side not yet
        // read shows size 0.
        text += std::string(" ") + sideName(side.which) + "=" + std::to_string(side.sent) + "/"
            + std::to_string(side.size) + "/" + sideState(side);
    }
    return text;
}

} // namespace sim
