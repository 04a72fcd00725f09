/*
 * The engine's self-description: the default inquiry record of each generation.
 *
 * The profile is a Damsur Orbit Scanner with a feeder and a flatbed, 600 dpi optical and
 * maximum, three buttons. New record (144 bytes, below 256 so one length byte carries it
 * whole): head 0, 0, 2, size; type 6; texts behind the fixed part at 112 (vendor, 8), 120
 * (product, 16) and 136 (revision, 4); sizes in 1/300 inch (flatbed 2550 x 3508, feeder
 * 2550 x 4200, hard maximum 35400); scanner type S = 1, capability word W = 0; a halftone
 * list at 140 (two entries) and an error-diffusion count at 143 (one). Capability bytes: D
 * bit 0 (truncation) and B bit 6 (power times) on; F bit 4 (LCD strings), F bit 0 (engine
 * JPEG header) and the image-processing bytes 98-101 off. Level triples 200 (light
 * background). The classic record (167 bytes) describes the same scanner and announces 154
 * additional bytes, so the whole record is 159 bytes, the most the classic inquiry reads.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "sim/engine/command.h"

namespace sim {

namespace inquiry {
constexpr size_t kClassicSize = 167;
constexpr size_t kNewSize = 144;
constexpr size_t kNewRevisionOffset = 136; /* revision text of the New record */
constexpr size_t kClassicRevisionOffset = 32;
} // namespace inquiry

std::vector<uint8_t> defaultInquiry(Generation generation);

/* Where the revision text of the generation's record lies (4 bytes). */
size_t inquiryRevisionOffset(Generation generation);

} // namespace sim
