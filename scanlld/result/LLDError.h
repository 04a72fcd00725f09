/*
 * The driver's result codes and the texts of its result document.
 *
 * One code space serves every driver operation: 0 and the engine's codes (passed through from
 * the engine layer unchanged), the two codes of the read path, and the driver's own table
 * from 0x8000. The engine's codes are in SorrelErrorCode.h beside this file; both are the
 * bottom of the driver, below the engine layer and the settings, so each code has one
 * definition.
 *
 * Decisions:
 * - The enumeration is unscoped with a 32-bit unsigned base, so a code converts to and from
 *   the DWORD results of the driver and to the engine layer's int codes without casts.
 * - GetLLDErrorText answers null for a code the driver's table does not hold; the document
 *   builder then asks the driver object, whose class knows the engine's texts.
 */
#pragma once

#include "platform/base/wintypes.h"

enum LLDError : DWORD {
    LLD_ERR_END_OF_JOB = 69,
    LLD_ERR_BUFFER_TOO_SMALL = 77,
    LLD_ERR_CANNOT_CONNECT = 0x8000,
    LLD_ERR_TIMEOUT = 0x8001,
    LLD_ERR_UNEXPECTED = 0x8002,
    LLD_ERR_INVALID_HANDLE = 0x8003,
    LLD_ERR_INVALID_XML = 0x8004,
    LLD_ERR_INVALID_PARAMETER = 0x8005,
    LLD_ERR_INVALID_XML_VALUE = 0x8006,
    LLD_ERR_WRONG_SEQUENCE = 0x8007,
    LLD_ERR_IN_USE = 0x8008,
    LLD_ERR_OUT_OF_MEMORY = 0x8009,
    LLD_ERR_NOT_IMPLEMENTED = 0x800A,
    LLD_ERR_LAMP_WARMING = 0x800B,
    LLD_ERR_VALUE_ADJUSTED = 0x800C,
};

/* The result document's text of a code of the driver's own table (0x8000 to 0x800C, and the
 * jam and ADF cable codes 2 and 75); null for every other code. */
const WCHAR *GetLLDErrorText(DWORD code);
