/*
 * The check of a metadata record that the HAL service, another process, wrote into the
 * metadata buffer: the header, the UTF-16 Operation text and the optional image.
 *
 * Decisions:
 * - A header of zeros is no record (the buffer is cleared before every read).
 * - Otherwise the XML must start at 40, and the XML and image ranges must lie inside the
 *   view; sums are checked before they are made, so no offset can wrap around. The text ends
 *   at its first zero character or at its byte size, whichever comes first. An image byte
 *   count above 32 bits is refused, as the image goes on in 32-bit counts.
 *
 * Thread-safe (no state).
 */
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/wintypes.h"

enum class MetaRecordState { Valid, Empty, Malformed };

struct MetaRecordParts {
    std::u16string strXml;
    const BYTE *pbData = nullptr;
    ULONG ulDataSize = 0;
    uint64_t ullSideKind = 0;
};

/* Reads the record at the start of a view of ullViewSize bytes; for a malformed record,
 * pstrProblem (when given) says what is wrong. */
MetaRecordState ReadMetaRecord(const BYTE *pbView, ULONGLONG ullViewSize, MetaRecordParts &parts,
                               const WCHAR **pstrProblem = nullptr);
