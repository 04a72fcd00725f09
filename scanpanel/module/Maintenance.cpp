/*
 * The maintenance and firmware launches of the device settings page.
 *
 * Decisions: both programs get the symbolic name as an argument of its own, never inside a
 * command line. An updater left running at its time limit keeps the update button disabled
 * (and every module's updater from starting) until it ends; then its exit code decides, as it
 * would have at once.
 * - The host may delete the page (or, in plug-in mode, the page widget) while the program
 *   runs: the wait dispatches its events. What the launch touches afterwards is looked up
 *   again through guarded pointers, so a page that went is left alone.
 */
#include <QPointer>
#include <QTimer>

#include "platform/kernel/processthreadsapi.h"

#include "foundation/util/MakerFolders.h"
#include "foundation/util/ModuleInfo.h"

#include "scanpanel/launch/FirmwareUpdaterRun.h"
#include "scanpanel/launch/RunProcessAndWait.h"
#include "scanpanel/module/KPScannerQTModule.h"

namespace {

constexpr int kLateUpdaterPollMs = 1000;

/* Enables the button once the updater left running has ended with a code other than 0. The
 * watch belongs to the button, so it goes with the page. */
void watchUpdaterLeftRunning(QPushButton *button)
{
    auto *watch = new QTimer(button);
    QObject::connect(watch, &QTimer::timeout, button, [button, watch] {
        DWORD exitCode = 0;
        if (scanpanel::firmwareUpdaterRunning(&exitCode))
            return;
        if (exitCode != 0)
            button->setEnabled(true);
        watch->deleteLater();
    });
    watch->start(kLateUpdaterPollMs);
}

} // namespace

void KPScannerQTModule::DoMaintenance(bool clean)
{
    if (m_bMaintenanceRunning || !m_pHAL)
        return;
    m_bMaintenanceRunning = true;
    std::u16string program;
    if (Is64BitWindows())
        GetCommonFilesX86Folder(program);
    else
        GetCommonFilesFolder(program);
    program += u"scancal.exe";
    std::vector<std::u16string> arguments {GetDeviceKeyValue(u"SymbolicName")};
    if (clean)
        arguments.push_back(u"Clean");
    const QPointer<KPScannerQTModule> alive(this);
    if (const std::optional<std::u16string> folder = scanpanel::programFolder(program))
        scanpanel::RunProcessAndWait(program, *folder, arguments, scanpanel::kNoTimeLimit);
    if (alive)
        m_bMaintenanceRunning = false;
}

void KPScannerQTModule::on_m_btnUpdateFirmware_clicked(bool)
{
    if (scanpanel::firmwareUpdaterRunning() || !m_pHAL)
        return;
    std::u16string program;
    GetCommonFilesX86Folder(program);
    program += GetDeviceKeyValue(u"FIRMWARE_UPDATER");
    const std::optional<std::u16string> folder = scanpanel::programFolder(program);
    if (!folder)
        return;
    const QPointer<QPushButton> button(m_ui.m_btnUpdateFirmware);
    if (button)
        button->setEnabled(false);
    DWORD result
        = scanpanel::runFirmwareUpdater(program, *folder, {GetDeviceKeyValue(u"SymbolicName")});
    if (result == STILL_ACTIVE && scanpanel::firmwareUpdaterRunning(&result)) {
        if (button)
            watchUpdaterLeftRunning(button);
        return;
    }
    if (result != 0 && button)
        button->setEnabled(true);
}
