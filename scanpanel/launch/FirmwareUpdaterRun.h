/*
 * The firmware updater runs of this process, shared by every module object: one at a time.
 * An updater that outlives its time limit is left running, in the middle of a flash perhaps,
 * so it keeps the next one from starting until it has ended.
 *
 * Thread-bound: the GUI thread.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/base/wintypes.h"

namespace scanpanel {

inline constexpr int kFirmwareUpdaterTimeLimitSeconds = 300;

/* Whether an updater of this process runs: one being waited for, or one left running at the
 * time limit. Once the one left running has ended it is forgotten, and its exit code is
 * written to endedWith. */
bool firmwareUpdaterRunning(DWORD *endedWith = nullptr);

/* Runs the updater with RunProcessAndWait and the time limit, and answers its result
 * (STILL_ACTIVE: left running). The caller asked firmwareUpdaterRunning first. */
DWORD runFirmwareUpdater(const std::u16string &program, const std::u16string &workingFolder,
                         const std::vector<std::u16string> &arguments);

/* For tests: the time limit of the next runs. */
void setFirmwareUpdaterTimeLimit(int seconds);

} // namespace scanpanel
