/*
 * Piece: one piece of a job as a scan receives it, whichever way the scanner is reached: its
 * image bytes, its metadata document and what the tool reads of it, and the session boundary
 * it reached. ReadFailure: a failed step, as the driver's result code and description.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/base/wintypes.h"

#include "ResultInfo.h"

namespace scanlldctl {

inline constexpr DWORD kBoundaryData = 1;
inline constexpr DWORD kBoundarySide = 2;
inline constexpr DWORD kBoundaryPage = 3;
inline constexpr DWORD kBoundaryJob = 6;
inline constexpr DWORD kBufferTooSmall = 77;

struct Piece {
    std::span<const uint8_t> data;
    std::string metadata;
    ResultInfo info;
    DWORD boundary = kBoundaryJob;
};

struct ReadFailure {
    DWORD code = 0;
    std::string description;
};

} // namespace scanlldctl
