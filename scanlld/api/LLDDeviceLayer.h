/*
 * The device layer of the exports: what Control and Read hand on once a call concerns a
 * device, and the two lists answered without one.
 *
 * Decisions:
 * - OPEN zeroes at most the capacity the caller gave (8 bytes at most) and checks the
 *   capacity before anything else is written, so a small buffer is never overrun.
 * - CloseDevice unlinks the entry under the list lock and runs CloseScanner outside it; the
 *   driver object goes with the last call holding it.
 * - Unload closes and destroys every listed object (a library that is going keeps no object
 *   alive, but one its calibration thread still uses) and stops the diagnostics sink, whose
 *   thread runs code of this library.
 *
 * Thread-safe (the device list serialises the calls per device).
 */
#pragma once

#include <string>

#include "platform/base/wintypes.h"
#include "platform/oleaut/bstr.h"

#include "scanlld/api/LLDDeviceList.h"

/* The device-present probe: the HAL's manual-reset event "Global\ZBR_<VID_..>_ON" of the path
 * exists and is signalled. */
bool IsDeviceOn(const std::u16string &strDevicePath);

/* LLD_CC_OPEN: the capacity checks, the probe and OpenDevice; writes the 8-byte handle to pOut
 * and 8 to *pstActualSizeOut on success, when use holds the new object. */
DWORD OpenDeviceCall(BSTR strIn, PVOID pOut, SIZE_T *pstActualSizeOut, LLDDeviceUse &use);
/* Creates, opens and lists the driver object of the path. */
DWORD OpenDevice(const std::u16string &strSymbolicName, PVOID pOut, SIZE_T *pstActualSizeOut,
                 LLDDeviceUse &use);
/* LLD_CC_CLOSE of the entry use holds; use is empty afterwards. */
DWORD CloseDevice(LLDDeviceUse &use);
/* LLD_CC_GET_SCHEMA: 0x8005 for a text that names none of the namespaces, else 0x8002 (the
 * library carries none of the schemas). */
DWORD GetSchemaForNamespace(BSTR strIn, BSTR *pstrOut);
/* LLD_CC_GET_SCANNERS: the DeviceList document of the present scanners into *pstrOut. */
void GetDeviceList(BSTR *pstrOut);
/* LLD_CC_GET_NAMESPACE_LIST: the NamespaceList document into *pstrOut. */
void GetNamespaceList(BSTR *pstrOut);
/* The compiled-in device description into *pstrOut; false (logged) when it can't be had. */
bool GetDefaultSupportedSettings(BSTR *pstrOut);
/* Closes and destroys every listed device (unload). */
void ReleaseAllDevices();
