/*
 * The HAL control codes that callers of IZBRHAL name, and the results the HAL answers beside
 * the standard HRESULTs. A control code is the low byte of Control's code word; bits 8-23
 * carry a value and bits 24-31 flags, bit 31 marking a non-standard code.
 *
 * 170 and 12 are plain non-negative values: a caller that tests only for negative results
 * takes them for success, so callers test for non-zero results or for these values.
 *
 * Thread-safe (constants).
 */
#pragma once

#include "platform/base/wintypes.h"

enum : LONG {
    ZBRHAL_CC_GET_SCANNERS = 0,
    ZBRHAL_CC_INFO = 4,
    ZBRHAL_CC_GET_SUPPORTED = 6,
    ZBRHAL_CC_GET_CURRENT = 7,
    ZBRHAL_CC_SET_CURRENT = 8,
    ZBRHAL_CC_RESET_HARDWARE = 10,
    ZBRHAL_CC_CANCEL_OPERATION = 11,
    ZBRHAL_CC_OPEN = 14,
    ZBRHAL_CC_CLOSE = 15,
    ZBRHAL_CC_EXEC_CONTROL = 18,
    ZBRHAL_CC_RESET_SCANNER_COUNTER = 19,
    ZBRHAL_CC_ALLOCATEVBUFF = 20,
    ZBRHAL_CC_RELEASEVBUFF = 21,
    ZBRHAL_CC_START_CALIBRATION = 23,
    ZBRHAL_CC_GET_CALIBRATION_STATUS = 24,
    ZBRHAL_CC_START_CLEANING = 25,
    ZBRHAL_CC_GET_CLEANING_STATUS = 26,
    ZBRHAL_CC_SET_PROCESS_ID = 35,
};

/* Lock refused for another console session or another application's use; open refused
 * while another client's read stands. */
inline constexpr HRESULT ZBRHAL_RC_BUSY = 170;
/* A driver call of Control returned FALSE. */
inline constexpr HRESULT ZBRHAL_RC_LLD_FAILED = 12;
/* Read without the lock. */
inline constexpr HRESULT ZBRHAL_E_NOT_LOCKED = static_cast<HRESULT>(0xE0010001);
/* Read with a boundary outside 1..6. */
inline constexpr HRESULT ZBRHAL_E_UNKNOWN_SESSION_LEVEL = static_cast<HRESULT>(0xE0010007);
