/*
 * SideAssembler: gathers a job's pieces into the sides of each page and hands on every side
 * as it ends: its own side at boundary 2, every open side of the page at 3 and 6. An
 * interleaved side is handed on as its front and its back.
 *
 * Ownership: owns the open sides. Thread rule: thread-bound.
 */
#pragma once

#include <functional>
#include <map>
#include <string>

#include "BlockReader.h"
#include "SideImage.h"

namespace scanlldctl {

class SideAssembler
{
public:
    /* page counts from 1; false from the sink stops the job. */
    using Sink = std::function<bool(unsigned page, const SideImage &side)>;

    explicit SideAssembler(Sink sink) : sink_(std::move(sink)) { }

    /* Adds a piece; false when the sink refused a side it ended. */
    bool add(const Piece &piece);
    /* Pages that ended with at least one side. */
    unsigned pages() const { return page_ - 1; }

private:
    bool finish(const std::string &side);

    Sink sink_;
    std::map<std::string, SideImage> open_;
    unsigned page_ = 1;
};

} // namespace scanlldctl
