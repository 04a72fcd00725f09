/*
 * The engine's command interface: the transport of both generations (classic 10-byte CDBs on
 * the bulk-out pipe with a one-byte status, New 12-byte CDBs as a vendor request with a
 * three-byte status), automatic sense, and one builder per engine operation.
 *
 * Decisions:
 * - All commands of the process run under one static re-entrant lock, so two interfaces built
 *   at once never race on its creation.
 * - A command's status byte is evaluated only when this command's status phase ran; a command
 *   that failed earlier keeps its own transport code and never reaches an automatic sense on
 *   the previous command's status.
 * - Data phases report the bytes that arrived; callers use that count, never the length they
 *   asked for, and the fixed-size reads start from zeroed blocks.
 */
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/base/wintypes.h"

#include "scanlld/sorrel/CScannerBase.h"
#include "scanlld/sorrel/SorrelButtonStatus.h"
#include "scanlld/sorrel/SorrelCalibrationFormat.h"
#include "scanlld/sorrel/SorrelErrors.h"
#include "scanlld/sorrel/SorrelInq.h"
#include "scanlld/sorrel/SorrelNVMData.h"
#include "scanlld/sorrel/SorrelSenseData.h"
#include "scanlld/sorrel/SorrelWindowData.h"

/* Operation codes (first CDB byte). */
enum SorrelOpcode : BYTE {
    SR_OP_TEST_UNIT_READY = 0x00,
    SR_OP_REQUEST_SENSE = 0x03,
    SR_OP_MEDIA_CHECK = 0x08,
    SR_OP_INQUIRY = 0x12,
    SR_OP_RESERVE_UNIT = 0x16,
    SR_OP_RELEASE_UNIT = 0x17,
    SR_OP_SCAN = 0x1B,
    SR_OP_SET_WINDOW = 0x24,
    SR_OP_READ = 0x28,
    SR_OP_SEND = 0x2A,
    SR_OP_OBJECT_POSITION = 0x31,
    SR_OP_READ_NEW = 0xA8,
    SR_OP_SEND_NEW = 0xAA,
    SR_OP_INQUIRY_NEW = 0xE2,
    SR_OP_REQUEST_SENSE_NEW = 0xE3,
    SR_OP_SET_WINDOW_NEW = 0xE4,
    SR_OP_RESERVE_UNIT_NEW = 0xE6,
    SR_OP_RELEASE_UNIT_NEW = 0xE7,
    SR_OP_MEDIA_CHECK_NEW = 0xE8,
    SR_OP_RESET_FW_NEW = 0xFF,
};

/* Data type codes of READ and SEND (16 bits on the New generation). */
enum SorrelDataType : WORD {
    SR_DTC_IMAGE = 0x00,
    SR_DTC_CALIBRATION = 0x60,
    SR_DTC_READ_NVRAM = 0x69,
    SR_DTC_CALIBRATION_STATUS = 0x6D,
    SR_DTC_CALIBRATION_STEPS = 0x6F,
    SR_DTC_GAMMA = 0x81,
    SR_DTC_MATRIX = 0x83,
    SR_DTC_SEND_NVRAM = 0x85,
    SR_DTC_FLASH_RAM = 0x86,
    SR_DTC_JPEG_QTABLES = 0x8B,
    SR_DTC_TRUNC_TAIL = 0x95,
    SR_DTC_TRUNC_HEAD = 0x96,
    SR_DTC_IMAGE_PROCESSING = 0x98,
    SR_DTC_PAPER_CONTROL = 0x99,
    SR_DTC_BACKGROUND_RASTER = 0x9B,
    SR_DTC_LAMP = 0xA0,
    SR_DTC_BUTTON_STATUS = 0xA1,
    SR_DTC_POWER_SAVING_TIME = 0xA2,
    SR_DTC_LED_NUM = 0xA4,
    SR_DTC_POWER_OFF_TIME = 0xA9,
    SR_DTC_DUPLEX_TRANSFER_MODE = 0xB2,
    SR_DTC_LCD_STRING_INFO_HEADER = 0xE0,
    SR_DTC_LCD_STRING_DATA = 0xE2,
    SR_DTC_LCD_DISPLAY_DATA = 0xF0,
    SR_DTC_POWER_SAVING_TIME_NEW = 0x105,
    SR_DTC_POWER_OFF_TIME_NEW = 0x106,
};

/* The classic READ's fixed data type qualifier. */
constexpr WORD SR_READ_QUALIFIER = 0x0A0D;

/*
 * The command interface of one scanner. Owned by the driver object, which binds its device
 * with SetDevice. Commands of every interface of the process run one at a time under the
 * process-wide lock; the accessors give the outcome of the last command.
 */
class CSorrelInterface : public CScannerBase
{
    DECLARE_LOG_BLOCK(u"Sorrel Device");

public:
    CSorrelInterface() = default;
    ~CSorrelInterface() override = default;

    BOOL TransportCommand(const BYTE *cdb, DWORD cdbLength, BYTE *data, DWORD dataLength,
                          DWORD direction) override;
    /* Binds the device and checks that it is a scanner (or takes the cached inquiry). */
    virtual BOOL SetDevice(CDevice *device, const SorrelInq *cachedInquiry, DWORD timeout);
    /* The code of the bound device's last Win32 error. */
    int TranslateDeviceError() const;
    /* The process-wide lock every command runs under; whoever closes a device file that a
     * command may be using holds it. */
    static std::recursive_mutex &CommandLock();

    /* Readiness and sense. */
    BOOL TestUnitReady();
    BOOL TestUnitReadyNew();
    BOOL RequestSense(SorrelSenseData &senseData);
    BOOL RequestSenseNew(SorrelSenseData &senseData, BOOL automatic);
    /* 0 when ready, LLD_ERR_TIMEOUT, or the last code after ten tries. */
    int WaitForUnitReady();

    /* Identification and media. */
    BOOL Inquiry(SorrelInq &inquiry);
    BOOL InquiryNew(SorrelInq &inquiry);
    BOOL MediaCheck(BYTE *status, BYTE checkType);
    BOOL MediaCheckNew(BYTE *status);

    /* Unit control. */
    BOOL ReserveUnit(BYTE control);
    BOOL ReserveUnitNew(BYTE control);
    BOOL ReleaseUnit(BYTE control);
    BOOL ReleaseUnitNew(BYTE control);
    BOOL Scan();
    BOOL ObjectPosition();
    BOOL ObjectPositionNew();
    BOOL ResetUnit();
    BOOL ResetFWNew();

    /* Scan window. */
    BOOL SetWindow(SorrelWindowData &window);
    BOOL SetWindowNew(SorrelWindowData &window);

    /* Generic READ and SEND; classic READ always sends SR_READ_QUALIFIER. */
    BOOL Read(BYTE dataType, WORD qualifier, BYTE *buffer, DWORD length);
    BOOL ReadNew(WORD dataType, BYTE *buffer, DWORD length);
    BOOL Send(BYTE dataType, WORD qualifier, BYTE *buffer, DWORD length);
    BOOL SendNew(WORD dataType, BYTE *buffer, DWORD length);

    /* Image data in the chosen generation, with the end-of-page rules of the sense data. */
    BOOL ReadImageData(BYTE *buffer, DWORD length, DWORD *validLength, BYTE *endOfPage,
                       DWORD *pixels, DWORD *lines, DWORD *bytes, DWORD *commandInfo, BYTE *marker);

    /* SEND builders. */
    BOOL SendIPNew(const BYTE (&block)[36]);
    BOOL SendGammaTables(const BYTE *red, const BYTE *green, const BYTE *blue, DWORD size);
    BOOL SendGammaTablesNew(const BYTE *red, const BYTE *green, const BYTE *blue, DWORD size);
    BOOL SendMatrix(WORD (&matrix)[9]);
    BOOL SendMatrixNew(const WORD (&matrix)[9]);
    BOOL SendNVRAM(SorrelNVMData &nvm);
    BOOL SendNVRAMNew(const SorrelNVMData &nvm);
    BOOL SendPaperControlNew(BYTE action);
    BOOL SendFlashRAM(BYTE *buffer, DWORD length);
    BOOL SendFlashRAMNew(const BYTE *buffer, DWORD length);
    BOOL SendTruncLen(BOOL head, DWORD length);
    BOOL SendTruncLenNew(BOOL head, DWORD length);
    BOOL LampControl(BOOL on);
    BOOL SendPowerSavingTime(WORD minutes);
    BOOL SendPowerSavingTimeNew(WORD minutes);
    BOOL SendPowerOffTime(WORD minutes);
    BOOL SendPowerOffTimeNew(WORD minutes);
    BOOL SendLEDNum(ULONGLONG number);
    BOOL SendLEDNumNew(BYTE number);
    BOOL SendJPEGQuantizationTables(BYTE (&tables)[128]);
    BOOL SendJPEGQuantizationTablesNew(const BYTE (&tables)[128]);
    /* The LCD display record in a buffer of bufferSize bytes. */
    BOOL SendLCDDisplayData(BYTE *buffer, DWORD bufferSize);

    /* READ builders. */
    BOOL ReadLampStatus(BYTE *status);
    BOOL ReadLampStatusNew(BYTE *status);
    BOOL ReadCalibrationFormat(SorrelCalibrationFormat &format);
    BOOL ReadCalibrationFormatNew(SorrelCalibrationFormat &format);
    BOOL ReadNVRAM(SorrelNVMData &nvm);
    BOOL ReadNVRAMNew(SorrelNVMData &nvm);
    BOOL ReadDuplexTransferMode(BYTE (&record)[7]);
    BOOL ReadBackgroundRaster(BYTE *buffer, DWORD length);
    BOOL ReadBackgroundRasterNew(BYTE *buffer, DWORD length);
    BOOL ReadButtonStatus(SorrelButtonStatus &status);
    BOOL ReadButtonStatusNew(SorrelButtonStatus &status);
    BOOL ReadLCDStringInfoHeaderNew(BYTE (&header)[20]);
    BOOL ReadLCDSpecifyStringDataAllNew(BYTE *buffer, DWORD length);
    BOOL ReadCalibrationStepCountNew(DWORD *count);
    BOOL CalibrationStepNew();

    /* The generation: 1 = New (12-byte) commands. Chosen by the driver before SetDevice; the
     * ...Auto builders and the transport pick the command form by it. */
    void SetNewProtocol(BYTE bNewProtocol) { m_bNewProtocol = bNewProtocol; }
    bool IsNewProtocol() const { return m_bNewProtocol != 0; }
    /* The flag itself, for a reader that must see later changes. */
    const BYTE &NewProtocolFlag() const { return m_bNewProtocol; }
    void SetExtendedFormat(BYTE bExtendedFormat) { m_bExtendedFormat = bExtendedFormat; }
    /* The time-out of the commands that follow, ms. It stands until it is set again: a
     * command run without setting one takes the last. */
    void SetTimeout(DWORD dwTimeout) { m_dwTimeout = dwTimeout; }
    DWORD Timeout() const { return m_dwTimeout; }
    /* Once a transfer has timed out the engine is taken as not answering until a command's
     * status arrives again, the driver call that met the time-out ends (DriverCallScope) or
     * another thread's command starts (CommandExchange):
     * until then every transfer waits at most kSilentEngineTimeout, so that call's clean-up
     * (pipe resets, releases) spends no further full time-outs, while the commands of later
     * calls wait their own time-outs, as a slow engine needs. */
    static constexpr DWORD kSilentEngineTimeout = 1000;
    bool EngineSilent() const { return m_bEngineSilent; }
    /* Commands from now on wait their own time-outs again. */
    void EndSilence();

    /* The outcome of the last command. */
    int LastError() const { return m_nLastError; }
    BYTE StatusByte() const { return m_byStatus; }
    const SorrelSenseData &SenseData() const { return m_SenseData; }
    /* Bytes the last command's data phase moved (0 without or after a failed data phase). */
    DWORD DataTransferred() const { return m_dwDataTransferred; }

    /* The builders of both generations, each picking the form of the generation in use. */
    BOOL TestUnitReadyAuto();
    BOOL InquiryAuto(SorrelInq &inquiry);
    /* The classic form checks type 0. */
    BOOL MediaCheckAuto(BYTE *status);
    /* New: control 1 is followed by RELEASE UNIT with control 2 when it succeeds. */
    BOOL ReleaseUnitAuto(BYTE control);
    BOOL ResetUnitAuto();
    BOOL ObjectPositionAuto();
    BOOL ReadNVRAMAuto(SorrelNVMData &nvm);
    /* The classic form reorders the record in place. */
    BOOL SendNVRAMAuto(SorrelNVMData &nvm);
    BOOL ReadButtonStatusAuto(SorrelButtonStatus &status);
    BOOL SendLEDNumAuto(BYTE number);
    BOOL SendFlashRAMAuto(const BYTE *buffer, DWORD length);
    BOOL SendPowerSavingTimeAuto(WORD minutes);
    BOOL SendPowerOffTimeAuto(WORD minutes);
    BOOL ReserveUnitAuto(BYTE control);
    BOOL SetWindowAuto(SorrelWindowData &window);
    BOOL ReadLampStatusAuto(BYTE *status);
    BOOL ReadCalibrationFormatAuto(SorrelCalibrationFormat &format);
    /* The classic forms send a copy, so the caller's data stay in host order. */
    BOOL SendMatrixAuto(const WORD (&matrix)[9]);
    BOOL SendGammaTablesAuto(const BYTE *red, const BYTE *green, const BYTE *blue, DWORD size);
    BOOL SendTruncLenAuto(BOOL head, DWORD length);
    BOOL SendJPEGQuantizationTablesAuto(const BYTE (&tables)[128]);
    BOOL ReadBackgroundRasterAuto(BYTE *buffer, DWORD length);

    SorrelInq m_SorrelInq;
    /* Set while a New calibration step runs. */
    BYTE m_bCalibrationStepRunning = 0;
    /* The nine bytes kept from the New inquiry. */
    BYTE m_abyInqLevels[9] {};
    /* Set by the New SET WINDOW when the window carries no feeder code. */
    BYTE m_bNoFeederWindow = 0;

protected:
    /* The command state and outcome: written by the transport only (TransportCommand, or a
     * transport that replaces it), read through the accessors above. */
    BYTE m_bNewProtocol = 0;
    BYTE m_bExtendedFormat = 0;
    DWORD m_dwTimeout = 5000;
    int m_nLastError = 0;
    BYTE m_byStatus = 0;
    BYTE m_bInSense = 0;
    BYTE m_abyCommand[12] {};
    SorrelSenseData m_SenseData;
    DWORD m_dwDataTransferred = 0;
    /* Atomic: a driver call ends it without the command lock, beside another thread's
     * command. */
    std::atomic<bool> m_bEngineSilent = false;

private:
    /* The classic READ and SEND announce their length in 24 bits. */
    static constexpr DWORD kClassicTransferLimit = 0x1000000;

    /* Leaves the outcome of a failed command for one refused before any I/O. */
    void refuseCommand();
    /* The classic READ or SEND: refused without I/O when the length needs more than 24 bits. */
    BOOL classicTransfer(BYTE opcode, BYTE dataType, WORD qualifier, BYTE *buffer, DWORD length,
                         DWORD direction);
    /* The New READ or SEND: the 16-bit data type and the 32-bit length in the CDB. */
    BOOL newTransfer(BYTE opcode, WORD dataType, BYTE *buffer, DWORD length, DWORD direction);
    /* RESERVE or RELEASE UNIT with its control byte, logged under the operation's name. */
    BOOL unitControl(const WCHAR *name, BYTE opcode, bool newCommand, BYTE control);
    /* The three phases on the bound device; statusArrived tells whether the whole status
     * came in (and m_byStatus holds it). */
    BOOL runPhases(BYTE *data, DWORD dataLength, DWORD direction, bool &statusArrived);
    /* The code of a failed phase; a time-out marks the engine as not answering and shortens
     * the waits of the pipe resets that follow. */
    int PhaseFailure();
    BOOL sendCommandPhase();
    /* Cancels and resets the first pipe, then the second. */
    void resetDataPipes(DWORD first, DWORD second);
    /* The REQUEST SENSE after a CHECK CONDITION, inside the command's hold of the lock. */
    void runAutomaticSense();
};

/* One call into the driver: a time-out met before it shortens none of its waits, and one met
 * in it shortens the waits of the rest of the call only. Borrows the interface for its
 * lifetime. */
class DriverCallScope
{
public:
    explicit DriverCallScope(CSorrelInterface &scanner) : scanner_(scanner)
    {
        scanner_.EndSilence();
    }
    ~DriverCallScope() { scanner_.EndSilence(); }
    DriverCallScope(const DriverCallScope &) = delete;
    DriverCallScope &operator=(const DriverCallScope &) = delete;

private:
    CSorrelInterface &scanner_;
};

/* The command of a thread that shares the interface with another (the calibration run beside
 * an LCD write): the command lock is held from its time-out to the read of its outcome, and it
 * waits its own time-out, never the short wait that the other's time-out left. Borrows the
 * interface for its lifetime. */
class CommandExchange
{
public:
    CommandExchange(CSorrelInterface &scanner, DWORD dwTimeout)
        : lock_(CSorrelInterface::CommandLock())
    {
        scanner.EndSilence();
        scanner.SetTimeout(dwTimeout);
    }
    CommandExchange(const CommandExchange &) = delete;
    CommandExchange &operator=(const CommandExchange &) = delete;

private:
    std::lock_guard<std::recursive_mutex> lock_;
};

/* The commands of its lifetime run with another time-out; the previous one stands again at
 * its end. Borrows the interface for its lifetime. */
class CommandTimeoutScope
{
public:
    CommandTimeoutScope(CSorrelInterface &scanner, DWORD dwTimeout)
        : scanner_(scanner), previous_(scanner.Timeout())
    {
        scanner_.SetTimeout(dwTimeout);
    }
    ~CommandTimeoutScope() { scanner_.SetTimeout(previous_); }
    CommandTimeoutScope(const CommandTimeoutScope &) = delete;
    CommandTimeoutScope &operator=(const CommandTimeoutScope &) = delete;

private:
    CSorrelInterface &scanner_;
    const DWORD previous_;
};
