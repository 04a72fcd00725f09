/*
 * The result code of a failed engine command, shared by the driver object and its helpers.
 */
#pragma once

#include "platform/base/wintypes.h"

#include "scanlld/result/LLDError.h"
#include "scanlld/sorrel/CSorrelInterface.h"

/* The engine's last error, or 0x8002 when it holds none: a failed command never answers
 * success. */
inline DWORD EngineErrorOf(const CSorrelInterface &scanner)
{
    return scanner.LastError() != 0 ? static_cast<DWORD>(scanner.LastError()) : LLD_ERR_UNEXPECTED;
}
