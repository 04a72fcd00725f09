/*
 * SideAssembler: sides by boundary.
 */
#include "SideAssembler.h"

namespace scanlldctl {

bool SideAssembler::add(const Piece &piece)
{
    // operator[] opens the side on its first piece, so a side needs no separate start.
    SideImage &side = open_[piece.info.side];
    side.side = piece.info.side;
    side.data.insert(side.data.end(), piece.data.begin(), piece.data.end());
    side.metadata.push_back(piece.metadata);
    // Each piece overwrites this, so the side's geometry is the last piece's.
    side.last = piece.info;
    if (piece.boundary == kBoundarySide)
        return finish(piece.info.side);
    // Any other boundary only gathers bytes into the open side.
    if (piece.boundary != kBoundaryPage && piece.boundary != kBoundaryJob)
        return true;
    bool ok = true;
    // The named sides go in a fixed order, then any other open name in map order.
    for (const char *name : {"Front", "Back", "Both"}) {
        if (open_.count(name))
            ok = finish(name) && ok;
    }
    while (ok && !open_.empty())
        ok = finish(open_.begin()->first);
    // The page counts up only at page and job boundaries, so sides that end at a side boundary
    // share the page number.
    ++page_;
    return ok;
}

bool SideAssembler::finish(const std::string &name)
{
    // Moved out before erase, because the erase destroys the map's copy.
    const SideImage side = std::move(open_.at(name));
    open_.erase(name);
    if (name != "Both")
        return sink_(page_, side);
    const auto [front, back] = splitInterleaved(side);
    // The back is handed on only when the sink took the front.
    return sink_(page_, front) && sink_(page_, back);
}

} // namespace scanlldctl
