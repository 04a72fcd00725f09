/*
 * Small helpers of the driver operations for the generic arguments of a control code: the
 * first u32 of an input buffer and a text handed back as a new BSTR.
 *
 * Decisions: a u32 is read only from an input of at least four bytes, whatever the code's
 * flags promise; an input of fewer bytes is the caller's error (0x8005 for the operations).
 */
#pragma once

#include <string>

#include "platform/base/wintypes.h"
#include "platform/oleaut/bstr.h"

/* The first u32 of pIn; false when pIn is NULL or holds fewer than four bytes. */
bool ReadControlU32(PVOID pIn, SIZE_T stSizeIn, DWORD &value);

/* *pstrOut = a new BSTR of the text: 0, or 0x8009 when it can't be allocated (*pstrOut is
 * then left as it was). */
DWORD StoreBstr(const std::u16string &text, BSTR *pstrOut);
