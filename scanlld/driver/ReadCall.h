/*
 * ReadCall: what one call of the driver object's Read works with: the caller's arguments, the
 * window values read at the call's start, the transfer asked of the engine and what came
 * back. Shared by the read path and its pad path.
 *
 * A plain value on the stack of the calling thread.
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/oleaut/bstr.h"

#include "scanlld/settings/WindowDescriptor.h"

struct ReadCall {
    /* The caller's arguments. */
    BYTE *buffer = nullptr;
    SIZE_T *pSize = nullptr;
    BSTR *pMeta = nullptr;
    DWORD *pBoundary = nullptr;
    DWORD boundaryIn = 0; /* the caller's last boundary */
    SIZE_T argumentSize = 0; /* *pSize as it came in (restored for an inner call) */
    DWORD capacity = 0; /* C */

    /* Window values. */
    WindowDescriptor desc;
    bool jpeg = false;
    bool bothSides = false; /* the window asks for both sides */
    bool backOnly = false;
    bool splitSides = false; /* the driver keeps the two sides apart */
    bool padFlag = false;
    ULONG totalLines = 0; /* T, per side when the sides are split */

    /* The transfer. */
    bool engineHeader = false; /* this piece starts with the engine's own header */
    bool recovering = false; /* a multifeed was let pass: the next page waits for a check */
    bool released = false; /* this call released its page */
    bool nextFed = false; /* this call then prepared the next page, whose sheet is fed */
    bool prepared = false; /* a page of the job was prepared before this call or in it */
    bool jobEndRelease = true; /* the job-end release runs at the call's end */
    DWORD transfer = 0; /* n */
    DWORD requested = 0; /* the length asked of the engine */
    DWORD readError = 0; /* the engine's code of a failed READ, else 0 */
    DWORD bytes = 0; /* the piece */
    DWORD earlierBytes = 0; /* bytes of the piece an earlier READ of this call gave */
    BYTE endOfSide = 0;
    BYTE marker = 0;
    bool engineEnded = false; /* the engine ended the side (not the line count) */
    bool blank = false;
    DWORD senseWidth = 0;
    DWORD senseLength = 0;
    DWORD senseSize = 0;
};
