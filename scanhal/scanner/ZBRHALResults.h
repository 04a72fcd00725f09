/*
 * The results the HAL answers beside the standard HRESULTs. 170 and 12 are plain non-negative
 * values: a caller that tests only for negative results takes them for success, so the
 * clients of this system test for non-zero results or for these values.
 */
#pragma once

#include "platform/base/wintypes.h"

#include "interfaces/hal/ZBRHALCodes.h"

/* The driver's result code "in use by another application", which the HAL answers as busy. */
constexpr LONG ZBRHAL_LLD_ERROR_IN_USE = 32776;
