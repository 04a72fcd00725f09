/*
 * The metadata record's check, with sums tested before they are made.
 */
#include "scanhalip/inproc/MetaRecord.h"

#include <cstring>

#include "interfaces/imaging/MetaVBufferHeader.h"

namespace {

MetaRecordState Malformed(const WCHAR *strProblem, const WCHAR **pstrProblem)
{
    // The reason is stored only when the caller asked for it, so callers may pass null.
    if (pstrProblem)
        *pstrProblem = strProblem;
    return MetaRecordState::Malformed;
}

/* True when [offset, offset + size) lies inside a view of viewSize bytes. */
bool InsideView(uint64_t offset, uint64_t size, uint64_t viewSize)
{
    // Size is compared with the room left rather than adding offset + size, so nothing wraps:
    // offset ~0 - 8 already fails the first test.
    return offset <= viewSize && size <= viewSize - offset;
}

} // namespace

MetaRecordState ReadMetaRecord(const BYTE *pbView, ULONGLONG ullViewSize, MetaRecordParts &parts,
                               const WCHAR **pstrProblem)
{
    if (ullViewSize < sizeof(MetaVBufferHeader))
        return Malformed(u"the buffer is smaller than a header", pstrProblem);
    MetaVBufferHeader header;
    // Copied rather than cast, so no alignment of pbView is assumed.
    std::memcpy(&header, pbView, sizeof header);
    const MetaVBufferHeader zero {};
    // Tested before the offset check, because a zero header's XML offset of 0 would otherwise be
    // reported as malformed.
    if (std::memcmp(&header, &zero, sizeof header) == 0)
        return MetaRecordState::Empty;

    if (header.ullXmlOffset != sizeof(MetaVBufferHeader))
        return Malformed(u"the XML does not follow the header", pstrProblem);
    if (!InsideView(header.ullXmlOffset, header.ullXmlSize, ullViewSize))
        return Malformed(u"the XML runs past the buffer", pstrProblem);
    // A zero-size image skips the range test, so its offset may hold anything; pbData is then set
    // to null below.
    if (header.ullDataSize != 0
        && !InsideView(header.ullDataOffset, header.ullDataSize, ullViewSize))
        return Malformed(u"the image runs past the buffer", pstrProblem);
    if (header.ullDataSize > 0xFFFFFFFFu)
        return Malformed(u"the image is larger than 32 bits can count", pstrProblem);

    const BYTE *pbXml = pbView + header.ullXmlOffset;
    // An odd trailing byte is dropped: a size of 7 bytes allows 3 characters.
    const size_t cchMax = static_cast<size_t>(header.ullXmlSize / sizeof(char16_t));
    /* The text up to its terminator, copied at once. */
    size_t cch = 0;
    for (; cch < cchMax; ++cch) {
        char16_t ch;
        // Read one character at a time by memcpy, as the XML sits at an arbitrary byte address in
        // the view.
        std::memcpy(&ch, pbXml + cch * sizeof ch, sizeof ch);
        if (ch == 0)
            break;
    }
    parts.strXml.resize(cch);
    std::memcpy(parts.strXml.data(), pbXml, cch * sizeof(char16_t));
    parts.pbData = header.ullDataSize ? pbView + header.ullDataOffset : nullptr;
    // Lossless, because sizes above 32 bits were refused above.
    parts.ulDataSize = static_cast<ULONG>(header.ullDataSize);
    parts.ullSideKind = header.ullSideKind;
    return MetaRecordState::Valid;
}
