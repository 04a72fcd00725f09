/*
 * CalibrationRun: the calibration of a driver object: one run at a time on a thread of its own
 * (wait for the sheet, read the step count, one step per pause), the run's status, progress
 * and error, and its ZBRMaintenanceStatus documents.
 *
 * Decisions:
 * - The thread is never killed, so the engine command lock is never left held. Its pauses
 *   wait on the stop event and its engine commands carry the command time-out. End sets the
 *   stop event and waits with the time-out; a thread that still runs is reported and kept,
 *   handle and all, so a later End collects it and no new run starts meanwhile. Nothing waits
 *   for it without end: the thread uses its driver object, so the owner of a driver object
 *   whose thread outlived the destruction's wait keeps the object until ThreadEnded(), and
 *   only then destroys it. A run stopped before its last step ends with status 7 (canceled);
 *   once told to stop it sends no further command, only the one it is in finishes.
 * - A step count of 0 ends the run at once with status 6 and the engine code 1 (unknown
 *   error): such a run could never finish.
 * - Start clears the cancel request before the thread exists, so a request left from the
 *   previous run is never seen by the new one; it also takes the engine time-out the thread's
 *   commands use, each set with its command under the command lock.
 *
 * Ownership: owned by the driver object, whose command interface and media check it borrows for its
 * lifetime; owns the thread and its two events. Thread rule: Start, End and the documents are
 * called from the driver's calls; the status members are shared with the thread as single atomic
 * words.
 */
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/base/wintypes.h"
#include "platform/kernel/handleapi.h"

#include "scanlld/driver/DriverLogUser.h"
#include "scanlld/sorrel/CSorrelInterface.h"

/* Calibration status of the maintenance documents. */
constexpr ULONG CALIBRATION_STATUS_NOT_CALIBRATED = 0;
constexpr ULONG CALIBRATION_STATUS_CALIBRATED = 1;
constexpr ULONG CALIBRATION_STATUS_STARTED = 2;
constexpr ULONG CALIBRATION_STATUS_WAITING_FOR_TARGET = 3;
constexpr ULONG CALIBRATION_STATUS_IN_PROGRESS = 4;
constexpr ULONG CALIBRATION_STATUS_COMPLETE = 5;
constexpr ULONG CALIBRATION_STATUS_COMPLETE_WITH_ERROR = 6;
constexpr ULONG CALIBRATION_STATUS_CANCELED = 7;

class CalibrationRun : private DriverLogUser
{
public:
    /* What the run asks of its driver object. */
    struct Engine {
        CSorrelInterface &scanner;
        /* The driver's media check: 0, or the engine's error. */
        std::function<DWORD(BYTE *pbyStatus)> mediaCheck;
    };

    CalibrationRun(const CZBRBaseLLD &owner, Engine engine);
    /* Ends the thread with m_ulEndWait; the owner has made sure that it ends within it. */
    ~CalibrationRun();
    CalibrationRun(const CalibrationRun &) = delete;
    CalibrationRun &operator=(const CalibrationRun &) = delete;

    /* A run's thread exists (until End collects it). */
    bool HasThread() const { return static_cast<bool>(m_hCalibrationThread); }
    /* Starts a run with the engine time-out of its commands, waiting up to dwStartWait for
     * the thread: 0, or LLD_ERR_OUT_OF_MEMORY (logged as a failed StartCalibration). */
    DWORD Start(DWORD dwCommandTimeout, DWORD dwStartWait);
    /* Ends the thread when one exists: asks it to stop, waits up to the time-out and collects
     * it. True when no thread is left; false when it still ran after the wait (logged; it
     * stays this object's, HasThread() true, until a later End finds it ended). */
    bool End(DWORD dwMilliseconds);
    /* No thread runs: none exists, or it has ended. */
    bool ThreadEnded() const;
    /* The status of a run that reached its end: complete, complete with error, canceled. */
    bool Ended() const;
    static bool IsEndStatus(ULONG status);

    /* The document of a started run, for the product. */
    std::u16string StartDocument(const std::u16string &productName) const;
    /* The document of the status, progress and error; errorDescription is used with
     * status 6 only. */
    std::u16string StatusDocument(ULONG status, ULONG error,
                                  const std::u16string &errorDescription) const;

    /* How long unlock, close and destruction wait for a run's thread, ms (tests shorten it). */
    ULONG m_ulEndWait = 60000;

    std::atomic<ULONG> m_ulCalibrationStatus {CALIBRATION_STATUS_NOT_CALIBRATED};
    std::atomic<BYTE> m_byCalibrationProgress {0};
    std::atomic<ULONG> m_ulCalibrationError {0};
    std::atomic<BYTE> m_bCancelCalibration {0};
    std::atomic<BYTE> m_bStepSucceeded {0};
    std::atomic<BYTE> m_bStepsDone {0};
    BYTE m_bWaitForTarget = 0;
    BYTE m_bShowErrMessage = 0;
    std::u16string m_strCalibrationText;
    /* Pause after each calibration step and between sheet checks, ms (tests shorten them). */
    ULONG m_ulCalibrationStepPause = 1000;
    ULONG m_ulTargetPollPause = 200;

private:
    /* The thread's body. */
    void Run();

    Engine engine_;
    /* The engine time-out of the run's commands (Start). */
    DWORD m_dwCommandTimeout = 0;
    platform::UniqueKernelHandle m_hCalibrationThread;
    platform::UniqueKernelHandle m_hCalibrationStartEvent;
    /* Set to end the thread's waits early (destruction, close). */
    platform::UniqueKernelHandle m_hCalibrationStopEvent;
};
