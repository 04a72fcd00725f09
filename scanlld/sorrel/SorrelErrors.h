/*
 * The error codes of the engine layer: the texts of the code space, the mapping from the
 * engine's sense data to a code, and the classification of a failed I/O's Win32 error.
 *
 * Decisions:
 * - Unit attention (sense key 6) without a listed (ASC, ASCQ) pair maps to SR_ERR_OK, as the
 *   engine layer defines it; callers that report a failed command turn that into a failure.
 * - A listed (ASC, ASCQ) pair answers its code whatever the sense key (so ASC 0x80 or 0x90
 *   with ASCQ 0 is "busy" under any key); any other qualifier under a listed ASC answers the
 *   sense key's code.
 * - Every input maps to a code and every code to a text: neither function fails.
 */
#pragma once

#include "platform/base/wintypes.h"

#include "scanlld/result/LLDError.h"
#include "scanlld/result/SorrelErrorCode.h"
#include "scanlld/sorrel/SorrelSenseData.h"

/* The code of the sense data of a CHECK CONDITION (sense key, ASC and ASCQ). */
int MapSenseToError(const SorrelSenseData &senseData);

/* The English text of a code; "Unknown Error Code" for a code outside the table. */
const WCHAR *GetSorrelErrorString(int code);

/* The code of a failed I/O from the device's last Win32 error; deviceOpen tells whether the
 * device's handle is still open. */
int ClassifyDeviceError(DWORD win32Error, bool deviceOpen);
