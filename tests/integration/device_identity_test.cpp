/*
 * The simulator and the driver each keep the scanner's USB ids; the driver only finds the
 * simulated scanner while the two agree.
 */
#include <gtest/gtest.h>

#include "scanlld/device/ScannerIds.h"
#include "sim/server/scanner_identity.h"

TEST(DeviceIdentity, SimulatorPlugsInWithTheIdsTheDriverLooksFor)
{
    EXPECT_EQ(SCANNER_USB_VID, sim::kScannerVendorId);
    EXPECT_EQ(SCANNER_USB_PID, sim::kScannerProductId);
}
