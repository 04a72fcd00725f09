/*
 * The calibration and firmware launches of the device settings page, over copies of the launch
 * stub as "scancal.exe" and the updater, a scripted HAL and a device key in a world of the
 * test's own.
 */
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text/utf.h"

#include "scanpanel/launch/FirmwareUpdaterRun.h"
#include "scanpanel/module/KPScannerQTModule.h"
#include "scanpanel/tests/support/LaunchStub.h"
#include "scanpanel/tests/support/PanelDevice.h"

namespace {

namespace fs = std::filesystem;
using scanpanel::test::copyLaunchStub;
using scanpanel::test::launchStubRuns;
using scanpanel::test::PanelDevice;
using scanpanel::test::releaseLaunchStub;
using scanpanel::test::StubRun;

const std::string kSymbolicName = platform::toUtf8(scanpanel::test::kSymbolicName);

class MaintenanceTest : public ::testing::Test
{
protected:
    /* A module with the device and its HAL, as a host sets one up, its update button enabled
     * as for a scanner whose firmware is out of date. */
    std::unique_ptr<KPScannerQTModule> module(bool withHal = true)
    {
        auto created = std::make_unique<KPScannerQTModule>();
        if (withHal)
            created->setModule_Instance(device_.halInstance());
        QString clsid = PanelDevice::clsid();
        created->setGuid(clsid);
        updateButton(*created)->setEnabled(true);
        return created;
    }

    static QPushButton *updateButton(KPScannerQTModule &page)
    {
        return page.findChild<QPushButton *>("m_btnUpdateFirmware");
    }

    fs::path stub(const std::string &name, const std::string &action)
    {
        stubs_.push_back(copyLaunchStub(PanelDevice::commonFiles() / name, action));
        return stubs_.back();
    }

    /* Waiting copies end themselves, so nothing outlives the test. */
    void TearDown() override
    {
        for (const fs::path &started : stubs_)
            releaseLaunchStub(started);
        scanpanel::setFirmwareUpdaterTimeLimit(scanpanel::kFirmwareUpdaterTimeLimitSeconds);
    }

    PanelDevice device_;
    std::vector<fs::path> stubs_;
    const std::string folder_ = PanelDevice::commonFiles().parent_path().string();
};

TEST_F(MaintenanceTest, CalibrationToolGetsTheSymbolicNameAndClean)
{
    const struct {
        const char *what;
        bool clean;
        bool emptyName;
        std::vector<std::string> argv;
    } cases[] = {
        {"calibration", false, false, {"scancal.exe", kSymbolicName}},
        {"cleaning", true, false, {"scancal.exe", kSymbolicName, "Clean"}},
        {"an empty symbolic name", false, true, {"scancal.exe"}},
    };
    const fs::path tool = stub("scancal.exe", "exit 0");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(tool.string() + ".runs");
        device_.setValue(u"SymbolicName", c.emptyName ? u"" : scanpanel::test::kSymbolicName);
        module()->DoMaintenance(c.clean);
        const std::vector<StubRun> runs = launchStubRuns(tool);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].folder, folder_);
        EXPECT_EQ(runs[0].argv, c.argv);
    }
}

/* The calibrate button starts calibration; a second start while the tool runs, and a start
 * without a HAL object, start nothing. */
TEST_F(MaintenanceTest, OneCalibrationAtATimeAndOnlyWithAHal)
{
    const fs::path tool = stub("scancal.exe", "wait 0");
    std::unique_ptr<KPScannerQTModule> page = module();
    QTimer::singleShot(0, [&] {
        page->DoMaintenance(true);
        releaseLaunchStub(tool);
    });
    page->findChild<QPushButton *>("m_pushButtonCalibrate")->click();
    std::vector<StubRun> runs = launchStubRuns(tool);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].argv, (std::vector<std::string> {"scancal.exe", kSymbolicName}));

    module(false)->DoMaintenance(false);
    EXPECT_EQ(launchStubRuns(tool).size(), 1u);
}

TEST_F(MaintenanceTest, UpdaterExitCodeDecidesTheButton)
{
    const struct {
        const char *action;
        bool enabledAfter;
    } cases[] = {
        {"exit 0", false},
        {"exit 3", true},
    };
    const fs::path updater = PanelDevice::commonFiles() / "DOZIRAroRO57.exe";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        fs::remove(updater);
        fs::remove(updater.string() + ".runs");
        stub("DOZIRAroRO57.exe", c.action);
        std::unique_ptr<KPScannerQTModule> page = module();
        updateButton(*page)->click();
        EXPECT_EQ(updateButton(*page)->isEnabled(), c.enabledAfter);
        const std::vector<StubRun> runs = launchStubRuns(updater);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].folder, folder_);
        EXPECT_EQ(runs[0].argv, (std::vector<std::string> {"DOZIRAroRO57.exe", kSymbolicName}));
    }
}

TEST_F(MaintenanceTest, MissingUpdaterNameFailsAndEnablesTheButton)
{
    device_.removeValue(u"FIRMWARE_UPDATER");
    std::unique_ptr<KPScannerQTModule> page = module();
    updateButton(*page)->click();
    EXPECT_TRUE(updateButton(*page)->isEnabled());
    EXPECT_FALSE(scanpanel::firmwareUpdaterRunning());
}

/* One updater per process: while one is waited for, another page's button starts nothing. */
TEST_F(MaintenanceTest, OneUpdaterForAllPages)
{
    const fs::path updater = stub("DOZIRAroRO57.exe", "wait 0");
    std::unique_ptr<KPScannerQTModule> first = module();
    std::unique_ptr<KPScannerQTModule> second = module();
    QTimer::singleShot(0, [&] {
        second->on_m_btnUpdateFirmware_clicked();
        releaseLaunchStub(updater);
    });
    updateButton(*first)->click();
    EXPECT_EQ(launchStubRuns(updater).size(), 1u);
    EXPECT_TRUE(updateButton(*second)->isEnabled());
}

/* An updater that outlives its time limit goes on running: its button stays disabled and no
 * page starts another until it has ended; then its exit code decides as at once. */
TEST_F(MaintenanceTest, UpdaterLeftRunningKeepsTheButtonDisabled)
{
    scanpanel::setFirmwareUpdaterTimeLimit(1);
    const fs::path updater = stub("DOZIRAroRO57.exe", "wait 3");
    std::unique_ptr<KPScannerQTModule> page = module();
    std::unique_ptr<KPScannerQTModule> other = module();
    updateButton(*page)->click();
    EXPECT_FALSE(updateButton(*page)->isEnabled());
    EXPECT_TRUE(scanpanel::firmwareUpdaterRunning());
    other->on_m_btnUpdateFirmware_clicked();
    EXPECT_EQ(launchStubRuns(updater).size(), 1u) << "no second updater during the flash";

    releaseLaunchStub(updater);
    EXPECT_TRUE(QTest::qWaitFor([&] { return updateButton(*page)->isEnabled(); }, 10000))
        << "exit code 3 enables the button once the updater ended";
    updateButton(*page)->click();
    EXPECT_EQ(launchStubRuns(updater).size(), 2u);
}

/* The wait dispatches events, so the host may delete the page while its program runs: the
 * module itself (a property-sheet page closed), or in plug-in mode the page widget it took.
 * The launch then touches nothing of what went (the sanitizer sees any write into it). */
TEST_F(MaintenanceTest, APageDeletedWhileItsProgramRunsIsLeftAlone)
{
    const fs::path tool = stub("scancal.exe", "wait 3");
    const fs::path updater = stub("DOZIRAroRO57.exe", "wait 3");
    const struct {
        const char *what;
        fs::path program;
        bool wholeModule;
    } cases[] = {
        {"the module, during calibration", tool, true},
        {"the module, during the update", updater, true},
        {"the plug-in's page widget, during the update", updater, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(c.program.string() + ".go");
        std::unique_ptr<KPScannerQTModule> page = module();
        KPScannerQTModule *running = page.get();
        QTimer::singleShot(0, [&] {
            if (c.wholeModule)
                page.reset();
            else
                delete running->getCfgPanelUI(0);
            releaseLaunchStub(c.program);
        });
        if (c.program == tool)
            running->DoMaintenance(false);
        else
            running->on_m_btnUpdateFirmware_clicked();
        EXPECT_EQ(page == nullptr, c.wholeModule);
        if (page) {
            EXPECT_EQ(page->getCfgPanelUI(0), nullptr);
            EXPECT_EQ(page->findChild<QPushButton *>("m_btnUpdateFirmware"), nullptr);
        }
        EXPECT_FALSE(scanpanel::firmwareUpdaterRunning());
    }
    EXPECT_EQ(launchStubRuns(tool).size(), 1u);
    EXPECT_EQ(launchStubRuns(updater).size(), 2u);
}

} // namespace
