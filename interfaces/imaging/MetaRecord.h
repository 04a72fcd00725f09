/*
 * The check of a metadata record that the HAL service, another process, wrote into a client's
 * metadata buffer: the header, the UTF-16 Operation text and the optional image. Every reader
 * of the record (the in-process HAL, the service's own clients) takes it by this one rule.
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
#include <cstring>
#include <string>

#include "platform/base/wintypes.h"

#include "interfaces/imaging/MetaVBufferHeader.h"

enum class MetaRecordState { Valid, Empty, Malformed };

struct MetaRecordParts {
    std::u16string strXml;
    const BYTE *pbData = nullptr;
    ULONG ulDataSize = 0;
    uint64_t ullSideKind = 0;
};

namespace meta_record_detail {

inline MetaRecordState Malformed(const WCHAR *strProblem, const WCHAR **pstrProblem)
{
    if (pstrProblem)
        *pstrProblem = strProblem;
    return MetaRecordState::Malformed;
}

/* True when [offset, offset + size) lies inside a view of viewSize bytes. */
inline bool InsideView(uint64_t offset, uint64_t size, uint64_t viewSize)
{
    return offset <= viewSize && size <= viewSize - offset;
}

} // namespace meta_record_detail

/* Reads the record at the start of a view of ullViewSize bytes; for a malformed record,
 * pstrProblem (when given) says what is wrong. */
inline MetaRecordState ReadMetaRecord(const BYTE *pbView, ULONGLONG ullViewSize,
                                      MetaRecordParts &parts, const WCHAR **pstrProblem = nullptr)
{
    using meta_record_detail::InsideView;
    using meta_record_detail::Malformed;
    if (ullViewSize < sizeof(MetaVBufferHeader))
        return Malformed(u"the buffer is smaller than a header", pstrProblem);
    MetaVBufferHeader header;
    std::memcpy(&header, pbView, sizeof header);
    const MetaVBufferHeader zero {};
    if (std::memcmp(&header, &zero, sizeof header) == 0)
        return MetaRecordState::Empty;

    if (header.ullXmlOffset != sizeof(MetaVBufferHeader))
        return Malformed(u"the XML does not follow the header", pstrProblem);
    if (!InsideView(header.ullXmlOffset, header.ullXmlSize, ullViewSize))
        return Malformed(u"the XML runs past the buffer", pstrProblem);
    if (header.ullDataSize != 0
        && !InsideView(header.ullDataOffset, header.ullDataSize, ullViewSize))
        return Malformed(u"the image runs past the buffer", pstrProblem);
    if (header.ullDataSize > 0xFFFFFFFFu)
        return Malformed(u"the image is larger than 32 bits can count", pstrProblem);

    const BYTE *pbXml = pbView + header.ullXmlOffset;
    const size_t cchMax = static_cast<size_t>(header.ullXmlSize / sizeof(char16_t));
    /* The text up to its terminator, copied at once. */
    size_t cch = 0;
    for (; cch < cchMax; ++cch) {
        char16_t ch;
        std::memcpy(&ch, pbXml + cch * sizeof ch, sizeof ch);
        if (ch == 0)
            break;
    }
    parts.strXml.resize(cch);
    std::memcpy(parts.strXml.data(), pbXml, cch * sizeof(char16_t));
    parts.pbData = header.ullDataSize ? pbView + header.ullDataOffset : nullptr;
    parts.ulDataSize = static_cast<ULONG>(header.ullDataSize);
    parts.ullSideKind = header.ullSideKind;
    return MetaRecordState::Valid;
}
