/*
 * IHALScannerParent: what a scanner object asks of the object that owns it, the COM class
 * part of a client's object or the service module for the service-owned one.
 */
#pragma once

#include "platform/base/wintypes.h"

class CZBRHALScanner;

class IHALScannerParent
{
public:
    /* The owner takes the scanner object out of the client list and destroys it (the module:
     * nothing). */
    virtual void FinalRelease() = 0;
    /* The dead-client sweep (the module's; the COM class part: nothing). */
    virtual void ReleaseDeadClients() = 0;
    /* Button-poll arbitration: the scanner object's client takes the buttons over, or gives
     * them back. */
    virtual void DisableButtonPolling(CZBRHALScanner *pScanner, LONG lPID) = 0;
    virtual void EnableButtonPolling(CZBRHALScanner *pScanner) = 0;

protected:
    ~IHALScannerParent() = default;
};
