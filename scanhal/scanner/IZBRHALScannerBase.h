/*
 * IZBRHALScannerBase: the operations of a HAL scanner object, in their slot order. The four
 * IZBRHAL bodies come first; the logging block's operations are declared by the implementing
 * class with its block.
 */
#pragma once

#include <string>

#include "platform/base/wintypes.h"
#include "platform/oleaut/bstr.h"
#include "platform/oleaut/guid.h"
#include "platform/oleaut/variant.h"

class IHALScannerParent;

class IZBRHALScannerBase
{
public:
    virtual ~IZBRHALScannerBase() = default;

    virtual HRESULT raw_LockScanner(LONG lPID, LONG *lpStatus, DWORD dwTimeout) = 0;
    virtual HRESULT raw_UnlockScanner(LONG *lpStatus) = 0;
    virtual HRESULT raw_Control(LONG lCC, BSTR strXMLIn, BSTR *strXMLOut, VARIANT *pvBufIn,
                                VARIANT *pvBufOut)
        = 0;
    virtual HRESULT raw_Read(BSTR strMMRasterName, BSTR strMMMetaData, LONG lSessionBoundary) = 0;
    /* A device, power or session event of the service (codes of ZBRHALEvents.h). */
    virtual HRESULT SessionStateChanged(DWORD dwEventCode) = 0;
    /* The body of the button-poll thread; answers 0. */
    virtual DWORD ButtonThreadProc() = 0;
    /* Creates the class's object in the active console session. */
    virtual HRESULT CreateObjectInConsoleSession(REFCLSID clsid, REFIID riid, void **ppObject) = 0;
    /* Whether a firmware update is to be started in the user's session. */
    virtual bool IsFirmwareUpdateWanted() = 0;
    /* The client's process id recorded by code 35 or the last lock; 0 until then. */
    virtual LONG GetPID() = 0;
    /* The console session recorded by code 35; 0xFFFFFFFF until then. */
    virtual DWORD GetConsoleSession() = 0;
    virtual IHALScannerParent *GetParent() = 0;
    /* Whether a calibration is to be started in the user's session. */
    virtual bool IsCalibrationWanted() = 0;
    virtual void SetButtonsEnabled(bool bEnabled) = 0;
    /* The orphaned-installation clean-up after a device event. */
    virtual void DeviceEvent(DWORD dwEventType, const std::u16string &strDeviceName, REFCLSID clsid)
        = 0;
    virtual bool OpenScanner() = 0;
    virtual void CloseScanner() = 0;
    virtual void StartButtonThread() = 0;
    virtual void StopButtonThread() = 0;
    /* The DisableButtons mask of a model; 0 when absent. */
    virtual DWORD GetDisableButtonsMask(const std::u16string &strModel) = 0;
    /* The model's extended sleep time and its maximum; true only when ExtendedSleepTime, Max
     * and Min are all set and Min equals Max (else the time is 0). */
    virtual bool GetExtendedSleepTime(const std::u16string &strModel, DWORD &dwExtendedSleepTime,
                                      DWORD &dwMax)
        = 0;
    /* Whether a repeat on the named event is due, for the minutes a >= b > 0. */
    virtual bool RepeatTimer(const std::u16string &strEventName, DWORD dwMinutesA, DWORD dwMinutesB)
        = 0;
    /* Takes the named event's signal, if it has one; true. */
    virtual bool ConsumeNamedEvent(const std::u16string &strName) = 0;
    /* Opens the named event with modify access and sets it; false when it does not exist. */
    virtual bool SetNamedEvent(const std::u16string &strName) = 0;
    /* The driver's Read; a boundary of 6 or more copies the counters to the registry. */
    virtual BOOL LLDRead(BYTE *pbyBufferOut, SIZE_T *pstActualSizeOut, BSTR *pstrMetaOut,
                         DWORD *pdwBoundary)
        = 0;
    /* Copies the scanner's counters to the registry when that is configured. */
    virtual bool UpdateCountersInRegistry(PVOID pvDevHandle) = 0;
};
