/*
 * The fixture of the device tests (buttons, sensors, indicators, controls, LCD, calibration):
 * a simulated scanner, a driver object with the members these tests set in reach, and helpers
 * to read BSTRs, the engine's command log and to add items to the supported document.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/oleaut/bstr.h"

#include "foundation/xmlstore/MSXML6StoreBSTR.h"

#include "scanlld/driver/tests/support/DriverTestBed.h"
#include "scanlld/settings/CScannerSettings_SR.h"

namespace scanlld::test {

/* The test object with the calibration members in reach as well. */
class DevicesLLD : public TestScannerLLD
{
public:
    using TestScannerLLD::TestScannerLLD;

    using CZBRBaseLLD::m_ulThreadWait;
    using CZBRSorrelLLD::m_Calibration;
};

/* The supported document's store of a settings object. */
struct SupportedStore : CScannerSettings_SR {
    static MSXML6StoreBSTR &Of(CZBRScannerSettingsBase &settings)
    {
        return settings.*(&SupportedStore::m_xmlSupported);
    }
};

/* The text of a BSTR the caller owned, freed; "(null)" marks a null one. */
inline std::u16string TakeText(BSTR text)
{
    platform::UniqueBstr owner(text);
    return text ? std::u16string(text, SysStringLen(text)) : std::u16string(u"(null)");
}

inline std::string Narrow(const std::u16string &text)
{
    return std::string(text.begin(), text.end());
}

class DevicesTest : public ::testing::Test
{
protected:
    explicit DevicesTest(sim::Generation generation = sim::Generation::New) : bed_(generation)
    {
        driver_ = bed_.makeDriver<DevicesLLD>();
    }

    void TearDown() override { driver_.reset(); }

    void OpenAndLock()
    {
        ASSERT_EQ(driver_->OpenScanner(), 0u);
        ASSERT_EQ(LockWithWait(*driver_, 0), 0u);
        bed_.engine().clearCommandLog();
    }

    /* (opcode, data type) of every command the engine took since the log was cleared. */
    std::vector<std::pair<uint8_t, uint16_t>> Commands() const
    {
        std::vector<std::pair<uint8_t, uint16_t>> commands;
        for (const sim::CommandRecord &record : bed_.engine().commandLog())
            commands.emplace_back(record.opcode, record.dataType);
        return commands;
    }

    /* Puts items into the supported document, in front of the text anchor: the items the
     * device description of this model lacks. */
    void InsertIntoSupported(const std::u16string &anchor, const std::u16string &items)
    {
        std::u16string document = TakeText(driver_->m_pSettings->GetSupported());
        const size_t at = document.find(anchor);
        ASSERT_NE(at, std::u16string::npos) << Narrow(anchor);
        document.insert(at, items);
        ASSERT_TRUE(SupportedStore::Of(*driver_->m_pSettings).LoadXML(document.c_str()));
    }

    DriverTestBed bed_;
    std::unique_ptr<DevicesLLD> driver_;
};

} // namespace scanlld::test
