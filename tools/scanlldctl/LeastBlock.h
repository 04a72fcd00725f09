/*
 * The least a raster block must hold for the driver to read a job into it, from the scanner's
 * current settings: one line of every side the job scans (a duplex job's pieces hold a line
 * of both sides), or the least JPEG transfer.
 *
 * Decisions: a line is counted from the frame's width and the resolution, before the driver
 * rounds the pixels up to its granule, so the figure never exceeds the driver's own; where the
 * settings choose more than one document source, the smallest job counts. A block below it is
 * refused before a sheet is fed.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace scanlldctl {

/* The driver's least JPEG transfer. */
inline constexpr uint64_t kLeastJpegTransfer = 64;

/* Bytes, or nothing when the document names no set stream with a frame and a resolution. */
std::optional<uint64_t> leastBlockForJob(std::string_view current);

} // namespace scanlldctl
