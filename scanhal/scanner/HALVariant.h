/*
 * The VARIANT shapes of the HAL's buffer arguments.
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/oleaut/variant.h"

/* The data and element count of a byte array argument: VT_ARRAY | VT_UI1 holding a
 * one-dimensional array of 1-byte elements from 0. False for anything else. */
bool GetByteArray(const VARIANT *pv, BYTE **ppData, ULONG *pulCount);

bool IsDword(const VARIANT *pv);

/* Whether the VARIANT's data is a pointer it holds: a string, an array, an interface, a
 * record or a reference. */
bool HoldsPointer(const VARIANT *pv);
