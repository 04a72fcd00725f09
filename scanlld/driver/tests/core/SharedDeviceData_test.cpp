/*
 * The module-wide copies of the scanner's records under driver objects of one process that
 * run side by side, as the HAL's clients do, each on its own thread: one object opens again
 * and again (each open reads the records from the engine and stores them, and the scanner's
 * revision changes between the opens as after a firmware update, so the Inquiry copy is
 * rewritten) while another renders its information and supported settings from the copies.
 * Every call answers; under the thread sanitizer an unguarded copy is reported as a race.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/oleaut/bstr.h"

#include "interfaces/lld/LLDControlCodes.h"

#include "scanlld/driver/tests/support/DriverTestBed.h"
#include "sim/engine/inquiry.h"

namespace {

using scanlld::test::DriverTestBed;

constexpr int kRounds = 10;

/* One control code with a document out; its result. */
DWORD documentOf(scanlld::test::TestScannerLLD &driver, DWORD code)
{
    BSTR out = nullptr;
    const DWORD result = driver.DoControlCode(code, nullptr, &out, nullptr, 0, nullptr, nullptr);
    SysFreeString(out);
    return result;
}

TEST(SharedDeviceData, ObjectsOnTwoThreadsReadAndStoreTheCopiesSafely)
{
    DriverTestBed bed;
    auto reader = bed.makeDriver();
    ASSERT_EQ(reader->OpenScanner(), 0u);

    std::atomic<int> failedOpens = 0;
    std::atomic<bool> openerDone = false;
    std::thread opener([&] {
        for (int round = 0; round < kRounds; ++round) {
            bed.engine().editState([&](sim::ScannerState &state) {
                state.inquiry.at(sim::inquiryRevisionOffset(sim::Generation::New) + 3)
                    = static_cast<uint8_t>('0' + round % 2);
            });
            auto other = bed.makeDriver();
            if (other->OpenScanner() != 0 || other->CloseScanner() != 0)
                ++failedOpens;
        }
        openerDone = true;
    });
    int failedReads = 0;
    /* At least kRounds reads, and reads for as long as the opens go on. */
    for (int round = 0; round < kRounds || !openerDone; ++round) {
        if (documentOf(*reader, LLD_CC_INFO) != 0)
            ++failedReads;
        if (documentOf(*reader, LLD_CC_GET_SUPPORTED) != 0)
            ++failedReads;
    }
    opener.join();
    EXPECT_EQ(failedOpens.load(), 0);
    EXPECT_EQ(failedReads, 0);
    EXPECT_EQ(reader->CloseScanner(), 0u);
}

} // namespace
