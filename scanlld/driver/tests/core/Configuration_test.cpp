/*
 * The configuration read at open: power time-outs held inside the limits (what is sent and
 * what the settings object receives), the LCD string table once per process, and the LCD
 * step of the classic protocol.
 */
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"
#include "platform/world/world.h"

#include "scanlld/driver/DriverProcessState.h"
#include "scanlld/driver/tests/support/DriverTestBed.h"
#include "scanlld/result/LLDError.h"
#include "scanlld/settings/SettingsDeviceData.h"
#include "sim/engine/nvram_store.h"
#include "tests/support/RecordingLogSink.h"

namespace {

using scanlld::test::DriverTestBed;

constexpr uint16_t kSleepType = 0x105;
constexpr uint16_t kOffType = 0x106;
constexpr uint8_t kSendNew = 0xAA;
constexpr uint8_t kReadNew = 0xA8;
/* Byte B of the New inquiry record: the power-time commands. */
constexpr size_t kNewInquiryPowerByte = 89;
/* Byte F of the New inquiry record: LCD strings. */
constexpr size_t kNewInquiryLcdByte = 96;

uint16_t Get16(const sim::NvramRecord &record, size_t offset)
{
    return static_cast<uint16_t>(record[offset] << 8 | record[offset + 1]);
}

size_t Sends(const DriverTestBed &bed, uint16_t dataType)
{
    size_t count = 0;
    for (const sim::CommandRecord &record : bed.engine().commandLog())
        count += record.opcode == kSendNew && record.dataType == dataType;
    return count;
}

void SetDisablePowerOff(DWORD value)
{
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"software\\pelmora", 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    platform::UniqueHkey key(opened);
    ASSERT_EQ(RegSetValueExW(key.get(), u"DisablePowerOff", 0, REG_DWORD,
                             reinterpret_cast<const BYTE *>(&value), sizeof value),
              ERROR_SUCCESS);
}

struct PowerCase {
    const char *name;
    uint16_t sleep;
    uint16_t off;
    DWORD disablePowerOff;
    const char *geoId; /* null: the world's region, whose off time may be 0 */
    bool powerTimeBits;
    bool sleepSendFails;
    size_t sleepSends;
    size_t offSends;
    uint16_t receivedSleep;
    uint16_t receivedOff;
};

/* The description's ranges: sleep 1 to 240, off 0 (15 outside the off-allowed regions) to
 * 4320. */
const PowerCase kPowerCases[] = {
    {"inside the limits", 15, 240, 0, nullptr, true, false, 0, 0, 15, 240},
    {"sleep above the maximum", 300, 240, 0, nullptr, true, false, 1, 0, 240, 240},
    {"sleep send fails, off raised to it", 300, 240, 0, nullptr, true, true, 1, 1, 300, 300},
    {"sleep below the minimum", 0, 240, 0, nullptr, true, false, 1, 0, 1, 240},
    {"power off disabled", 15, 120, 1, nullptr, true, false, 0, 1, 15, 0},
    {"power off disabled, already 0", 15, 0, 1, nullptr, true, false, 0, 0, 15, 0},
    {"off raised to the minimum, then to the sleep time", 30, 5, 0, "94", true, false, 0, 1, 30,
     30},
    {"off above the maximum", 15, 5000, 0, nullptr, true, false, 0, 1, 15, 4320},
    {"no power-time commands", 300, 5, 1, "94", false, false, 1, 0, 240, 5},
};

TEST(Configuration, PowerTimesHeldInsideTheLimits)
{
    int file = 0;
    for (const PowerCase &c : kPowerCases) {
        SCOPED_TRACE(c.name);
        const std::string nvramFile = "nvram" + std::to_string(file++) + ".bin";
        {
            sim::NvramStore store(platform::world::root() / nvramFile);
            store.put16(sim::nvram::kPowerSavingTime, c.sleep);
            store.put16(sim::nvram::kPowerOffTime, c.off);
        }
        SetDisablePowerOff(c.disablePowerOff);
        if (c.geoId)
            setenv("SCANSTACK_GEOID", c.geoId, 1);
        else
            unsetenv("SCANSTACK_GEOID");

        sim::EngineOptions options;
        options.nvramPath = nvramFile;
        DriverTestBed bed(options);
        if (!c.powerTimeBits)
            bed.engine().editState(
                [](sim::ScannerState &s) { s.inquiry[kNewInquiryPowerByte] = 0; });
        if (c.sleepSendFails)
            bed.failCommand(kSendNew, kSleepType, sim::makeSense(5, 0x24, 0));
        auto driver = bed.makeDriver();
        ASSERT_EQ(driver->OpenScanner(), 0u) << bed.engine().commandLogText();

        EXPECT_EQ(Sends(bed, kSleepType), c.sleepSends) << bed.engine().commandLogText();
        EXPECT_EQ(Sends(bed, kOffType), c.offSends) << bed.engine().commandLogText();
        EXPECT_EQ(g_NvDataCopy.get(SorrelNVMData::PowerSavingTime), c.receivedSleep);
        EXPECT_EQ(g_NvDataCopy.get(kNvOffTimeout), c.receivedOff);
        const sim::NvramRecord stored = bed.engine().nvram();
        EXPECT_EQ(Get16(stored, sim::nvram::kPowerSavingTime), c.receivedSleep);
        EXPECT_EQ(Get16(stored, sim::nvram::kPowerOffTime), c.receivedOff);
    }
}

TEST(Configuration, LcdStringTableIsReadOncePerProcess)
{
    DriverTestBed bed;
    bed.engine().editState([](sim::ScannerState &s) {
        s.inquiry[kNewInquiryLcdByte] |= 0x10;
        s.lcdStrings = 3;
    });
    auto readsOf = [&](uint16_t dataType) {
        size_t count = 0;
        for (const sim::CommandRecord &record : bed.engine().commandLog())
            count += record.opcode == kReadNew && record.dataType == dataType;
        return count;
    };
    auto first = bed.makeDriver();
    ASSERT_EQ(first->OpenScanner(), 0u) << bed.engine().commandLogText();
    EXPECT_TRUE(HasLcdStringData());
    EXPECT_EQ(readsOf(0xE0), 1u);
    EXPECT_EQ(readsOf(0xE2), 1u);

    auto second = bed.makeDriver();
    ASSERT_EQ(second->OpenScanner(), 0u);
    EXPECT_EQ(readsOf(0xE0), 1u) << "the process holds the table already";
    EXPECT_EQ(first->CloseScanner(), 0u);
    EXPECT_TRUE(HasLcdStringData()) << "another object is still open";
    EXPECT_EQ(second->CloseScanner(), 0u);
    EXPECT_FALSE(HasLcdStringData());
}

TEST(Configuration, LcdStringFailureFailsTheOpen)
{
    DriverTestBed bed;
    bed.engine().editState([](sim::ScannerState &s) { s.inquiry[kNewInquiryLcdByte] |= 0x10; });
    bed.failCommand(kReadNew, 0xE2, sim::makeSense(5, 0x24, 0));
    auto driver = bed.makeDriver();
    EXPECT_EQ(driver->OpenScanner(), static_cast<DWORD>(SR_ERR_INVALID_CDB_FIELD))
        << bed.engine().commandLogText();
    EXPECT_FALSE(HasLcdStringData());
    EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_CLOSED);
}

/* The classic protocol has no LCD table: its LCD step fails at once, without a command, and
 * ends the configuration before the NVRAM read and the settings object. (The classic INQUIRY
 * reads 159 bytes, so the flag at byte 164 never comes from a classic engine; the step is
 * driven directly.) */
TEST(Configuration, ClassicLcdStepFailsWithoutACommand)
{
    auto sink = RecordingLogSink::install();
    RecordingLogSink::setLevel(u"ZBR PQMT LLD", LOG_ENTRY_ERROR);
    DriverTestBed bed(sim::Generation::Classic);
    auto driver = bed.makeDriver();
    ASSERT_EQ(driver->OpenScanner(), 0u);
    bed.engine().clearCommandLog();
    EXPECT_EQ(driver->ReadLcdStringData(), 0x8002u);
    EXPECT_FALSE(HasLcdStringData());
    EXPECT_TRUE(bed.opcodes().empty()) << bed.engine().commandLogText();
    std::vector<std::u16string> texts;
    for (const RecordedLogEntry &entry : sink->entries())
        if (entry.featureName == u"ZBR PQMT LLD")
            texts.push_back(entry.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"ReadLCDStringInfoHeader failed\n"),
              texts.end());
}

/* A refused identification or NVRAM read fails the open with the engine's error and leaves
 * nothing open. */
TEST(Configuration, RefusedReadsFailTheOpen)
{
    struct Case {
        const char *name;
        uint8_t opcode;
        std::optional<uint16_t> dataType;
        uint32_t occurrence;
    };
    /* The binding identifies the scanner with two INQUIRY reads; the configuration's own
     * INQUIRY is the third. */
    const Case cases[] = {
        {"INQUIRY", 0xE2, std::nullopt, 3},
        {"NVRAM", kReadNew, 0x69, 1},
    };
    DriverTestBed bed;
    auto driver = bed.makeDriver();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bed.engine().clearRules();
        bed.failCommand(c.opcode, c.dataType, sim::makeSense(5, 0x24, 0), c.occurrence);
        EXPECT_EQ(driver->OpenScanner(), static_cast<DWORD>(SR_ERR_INVALID_CDB_FIELD))
            << bed.engine().commandLogText();
        EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_CLOSED);
        EXPECT_FALSE(driver->m_ScannerDevice.IsOpen());
        EXPECT_EQ(OpenInstanceCount(), 0u);
    }
    bed.engine().clearRules();
    EXPECT_EQ(driver->OpenScanner(), 0u);
}

} // namespace
