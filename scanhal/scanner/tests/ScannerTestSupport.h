/*
 * The fixture of the scanner object's tests: the scripted driver loaded for the test, a
 * parent that records what the scanner asks of it, and scanner objects made over them.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanhal/scanner/CZBRHALScanner.h"
#include "scanhal/scanner/IHALScannerParent.h"
#include "scanhal/tests/support/FakeLLD.h"

namespace scanhal::test {

inline const std::u16string kSymbolicName
    = u"\\\\?\\usb#vid_3f1a&pid_0c42#5&1a2b3c&0&2#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

class RecordingParent final : public IHALScannerParent
{
public:
    void FinalRelease() override { ++finalReleases; }
    void ReleaseDeadClients() override { ++sweeps; }
    void DisableButtonPolling(CZBRHALScanner *pScanner, LONG lPID) override
    {
        disabled.push_back({pScanner, lPID});
    }
    void EnableButtonPolling(CZBRHALScanner *pScanner) override { enabled.push_back(pScanner); }

    int finalReleases = 0;
    int sweeps = 0;
    std::vector<std::pair<CZBRHALScanner *, LONG>> disabled;
    std::vector<CZBRHALScanner *> enabled;
};

class ScannerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        script_ = lld_.load();
        ASSERT_NE(script_, nullptr) << "the fake driver library did not load";
    }

    std::unique_ptr<CZBRHALScanner> makeScanner(bool serviceOwned = false,
                                                const std::u16string &lldName = u"scanlld.dll")
    {
        return std::make_unique<CZBRHALScanner>(&parent_, kSymbolicName, lldName,
                                                u"ZBRFirmwareUpdater.exe", serviceOwned);
    }

    RecordingParent parent_;
    FakeLLD lld_;
    FakeLLDScript *script_ = nullptr;
};

} // namespace scanhal::test
