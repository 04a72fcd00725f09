/*
 * Indicators: the scanner's indicators as items of the device description: a "Segment" item
 * is the segment display (read from the button status record, set with SEND LED NUMBER); an
 * "LED" item is recognised and answered as unsupported (0x8006), as is any other type.
 *
 * Ownership: owned by the driver object, whose command interface it borrows for its lifetime;
 * the driver checks the state and the arguments and selects the item first. Thread rule: the
 * driver's (one call at a time).
 */
#pragma once

#include "platform/base/wintypes.h"

#include "foundation/xmlstore/MSXML6StoreBSTR.h"

#include "scanlld/driver/DriverLogUser.h"
#include "scanlld/sorrel/CSorrelInterface.h"

class Indicators : private DriverLogUser
{
public:
    Indicators(const CZBRBaseLLD &owner, CSorrelInterface &scanner);

    /* The value of the selected item into the u32 at pOut, *pstActualSizeOut its capacity in
     * and 4 out, with the engine time-out dwTimeout: 0; 0x8002 for an item without a type,
     * 0x8006 for one that is not a segment display, 0x8005 for a capacity below 4 or a null
     * pOut; the engine's error (size 0) when the read fails. */
    DWORD Get(MSXML6StoreBSTR &item, PVOID pOut, SIZE_T *pstActualSizeOut, DWORD dwTimeout) const;
    /* Shows the segment number (its low byte) on the selected item, with the engine time-out
     * dwTimeout: 0; 0x8006 for an item that is not a segment display; the engine's error when
     * the command fails. */
    DWORD Set(MSXML6StoreBSTR &item, DWORD segment, DWORD dwTimeout) const;

private:
    CSorrelInterface &scanner_;
};
