/*
 * The USB identity the simulated scanner plugs in with. The simulator keeps its own copy
 * rather than the driver's so that it stays an independent oracle; a test checks that the
 * driver looks for the same ids.
 */
#pragma once

#include <cstdint>

namespace sim {

inline constexpr uint16_t kScannerVendorId = 0xF1A5;
inline constexpr uint16_t kScannerProductId = 0x0D5E;

} // namespace sim
