/*
 * The page on the road the scanning application uses: the plug-in loaded from the program
 * folder, the in-process HAL bound to the installed HAL service, the simulated scanner behind
 * it. What the page shows comes from the engine, and what the page does reaches the engine,
 * and the page keeps painting while the HAL service is stopped in the middle of a call.
 */
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/com/objbase.h"

#include "peers/panelhost/PanelHost.h"
#include "tests/support/installed_scanner.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/screenshots.h"
#include "tests/support/temp_world.h"

namespace {

class PanelRoadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scanner.ready()) << scanner.error();
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        host = std::make_unique<PanelHost>(
            QString::fromStdString(scanstack::test::binDir().string()));
        ASSERT_TRUE(host->error().isEmpty()) << host->error().toStdString();
        window.setWindowTitle(host->title());
        (new QVBoxLayout(&window))->addWidget(host->page());
        window.show();
    }
    void TearDown() override
    {
        /* The window takes the page with it; the host then deletes the plug-in object. */
        window.hide();
        delete host->page();
        host.reset();
        CoUninitialize();
        EXPECT_EQ(scanner.simControl("violations"), "ok 0\n");
    }

    template<typename Widget> Widget *child(const char *name) const
    {
        Widget *widget = host->page()->findChild<Widget *>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString label(const char *name) const { return child<QLabel>(name)->text(); }

    /* The engine's commands since the last look. */
    std::string engineCommands() const
    {
        const std::string log = scanner.simControl("log");
        scanner.simControl("log clear");
        return log;
    }

    platform::test::ScopedVariable admin {"SCANSTACK_ADMIN", "elevated"};
    scanstack::test::InstalledScanner scanner;
    std::unique_ptr<PanelHost> host;
    QWidget window;
};

/* Bounds every wait of a failing test; no result depends on it. */
constexpr auto kHangGuard = std::chrono::seconds(30);

bool waitUntil(const std::function<bool()> &done)
{
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

/* A process stopped with SIGSTOP until resume() or the end of the test. */
class StoppedProcess
{
public:
    explicit StoppedProcess(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
    ~StoppedProcess() { resume(); }
    StoppedProcess(const StoppedProcess &) = delete;
    StoppedProcess &operator=(const StoppedProcess &) = delete;

    /* Whether the process is seen stopped (state T in /proc) within the bound. */
    bool stopped() const
    {
        return waitUntil([this] {
            std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
            std::string line;
            std::getline(stat, line);
            const size_t name = line.rfind(')');
            return name != std::string::npos && line.compare(name, 3, ") T") == 0;
        });
    }
    void resume() { ::kill(pid_, SIGCONT); }

private:
    const pid_t pid_;
};

/* Counts the paint events of the widget it watches. */
class PaintCounter : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    std::atomic<int> paints {0};
};

/* Runs work on the GUI thread once it looks at its events, and waits (bounded) until it ran. */
bool runOnGuiThread(QObject &context, std::function<void()> work)
{
    const auto ran = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(
        &context,
        [ran, work = std::move(work)] {
            work();
            *ran = true;
        },
        Qt::QueuedConnection);
    return waitUntil([&] { return ran->load(); });
}

} // namespace

TEST_F(PanelRoadTest, ShowsTheScannersIdentityAndCounters)
{
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Damsur\u00ae Orbit Scanner"));
    EXPECT_EQ(label("m_lblScnrCfgSerNumVal"), "DS0A1B2C3D");
    EXPECT_NE(label("m_lblScnrCfgFwVersionVal"), "X.X");
    EXPECT_EQ(label("m_lblScnrCfgPadCtVal"), "0");
    EXPECT_EQ(child<QSpinBox>("m_spnScnrCfgPwrSave")->value(), 15);
    EXPECT_EQ(child<QSpinBox>("m_spnScnrCfgPwrOff")->value(), 240);
    scanstack::test::saveScreenshot(window, "road_device_page");
}

TEST_F(PanelRoadTest, CounterResetAndTimeoutSetReachTheEngine)
{
    engineCommands();
    child<QPushButton>("m_btnScnrCfgCleanedCtReset")->click();
    /* The counters live in the engine's NVRAM record, which the driver writes back whole. */
    const std::string reset = engineCommands();
    EXPECT_NE(reset.find("op=0xAA type=0x0085"), std::string::npos) << reset;

    /* The sleep time-out is the engine's power-saving time. */
    child<QSpinBox>("m_spnScnrCfgPwrSave")->setValue(30);
    child<QPushButton>("m_btnScnrCfgTimeoutSet")->click();
    const std::string set = engineCommands();
    EXPECT_NE(set.find("op=0xAA type=0x0105"), std::string::npos) << set;
    EXPECT_EQ(child<QSpinBox>("m_spnScnrCfgPwrSave")->value(), 30) << "read back from the engine";
    scanstack::test::saveScreenshot(window, "road_device_page_after_set");
}

/* The button starts the installed calibration tool for this scanner and waits for its end:
 * the tool calibrates through its own in-process HAL while the page holds its HAL open. */
TEST_F(PanelRoadTest, CalibrateRunsTheCalibrationToolToItsEnd)
{
    ASSERT_EQ(scanner.simControl("calibration-sheet on"), "ok\n");
    engineCommands();
    QPushButton *calibrate = child<QPushButton>("m_pushButtonCalibrate");
    calibrate->click();
    const std::string log = engineCommands();
    EXPECT_NE(log.find("op=0xAA type=0x0060"), std::string::npos) << "no calibration step\n" << log;
    EXPECT_TRUE(calibrate->isEnabled());
}

/* The set button's HAL call meets the service stopped: the window goes on painting, its
 * screenshot is taken in that state, and it can be closed; the call completes once the
 * service goes on. */
TEST_F(PanelRoadTest, PaintsAndClosesWhileTheHALServiceIsStopped)
{
    child<QSpinBox>("m_spnScnrCfgPwrSave")->setValue(30);
    PaintCounter counter;
    window.installEventFilter(&counter);
    engineCommands();
    StoppedProcess service(scanner.servicePid());
    ASSERT_TRUE(service.stopped());

    QWindow *const handle = window.windowHandle();
    bool painted = false;
    bool shot = false;
    bool closed = false;
    std::thread whileStopped([&] {
        const int before = counter.paints;
        painted = waitUntil([&] {
            QMetaObject::invokeMethod(
                &window, [&] { window.update(); }, Qt::QueuedConnection);
            return counter.paints >= before + 3;
        });
        shot = painted && runOnGuiThread(window, [&] {
                   scanstack::test::saveScreenshot(window, "road_device_page_hal_stopped");
               });
        if (shot) {
            /* As the window system asks a window to close. */
            QCoreApplication::postEvent(handle, new QCloseEvent);
            closed = waitUntil([&] {
                const auto hidden = std::make_shared<std::atomic<bool>>(false);
                return runOnGuiThread(window,
                                      [&window = window, hidden] { *hidden = !window.isVisible(); })
                    && hidden->load();
            });
        }
        service.resume();
    });
    child<QPushButton>("m_btnScnrCfgTimeoutSet")->click();
    whileStopped.join();
    EXPECT_TRUE(painted) << "the window painted " << counter.paints << " times";
    EXPECT_TRUE(shot);
    EXPECT_TRUE(closed);

    const std::string set = engineCommands();
    EXPECT_NE(set.find("op=0xAA type=0x0105"), std::string::npos) << set;
    EXPECT_EQ(child<QSpinBox>("m_spnScnrCfgPwrSave")->value(), 30) << "read back from the engine";
    window.removeEventFilter(&counter);
}
