/*
 * The results the HAL answers beside the standard HRESULTs. 170 and 12 are plain non-negative
 * values: a caller that tests only for negative results takes them for success, so the
 * clients of this system test for non-zero results or for these values.
 */
#pragma once

#include "platform/base/wintypes.h"

/* Lock refused for another console session, the driver in use by another application, or an
 * open refused while another client's read stands. */
constexpr HRESULT ZBRHAL_RC_BUSY = 170;
/* A driver call of Control returned FALSE. */
constexpr HRESULT ZBRHAL_RC_LLD_FAILED = 12;
/* Read without the lock. */
constexpr HRESULT ZBRHAL_E_NOT_LOCKED = static_cast<HRESULT>(0xE0010001);
/* Read with a boundary outside 1..6. */
constexpr HRESULT ZBRHAL_E_UNKNOWN_SESSION_LEVEL = static_cast<HRESULT>(0xE0010007);

/* The driver's result code "in use by another application", which the HAL answers as busy. */
constexpr LONG ZBRHAL_LLD_ERROR_IN_USE = 32776;
