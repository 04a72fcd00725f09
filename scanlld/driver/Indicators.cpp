/*
 * Indicators: the type of the selected item and the segment display's engine commands.
 */
#include "scanlld/driver/Indicators.h"

#include <cstring>
#include <string>

#include "scanlld/driver/DeviceItem.h"
#include "scanlld/driver/EngineError.h"
#include "scanlld/result/LLDError.h"

Indicators::Indicators(const CZBRBaseLLD &owner, CSorrelInterface &scanner)
    : DriverLogUser(owner), scanner_(scanner)
{
}

DWORD Indicators::Get(MSXML6StoreBSTR &item, PVOID pOut, SIZE_T *pstActualSizeOut,
                      DWORD dwTimeout) const
{
    std::u16string type;
    if (!ReadItemAttribute(item, u"Type", type)) {
        LOG_ERROR(u"GetIndicator failed to GetAttribute Type");
        return LLD_ERR_UNEXPECTED;
    }
    // The type is checked before the output buffer, so an item of another type answers 0x8006 even
    // with a bad buffer, while an LED item with a bad buffer answers 0x8005.
    if (type != u"Segment" && type != u"LED") {
        LOG_ERROR(u"GetIndicator failed because of unsupported Type = %s", type.c_str());
        return LLD_ERR_INVALID_XML_VALUE;
    }
    const SIZE_T capacity = pstActualSizeOut ? *pstActualSizeOut : 0;
    if (capacity < sizeof(DWORD) || !pOut) {
        LOG_ERROR(u"GetIndicator failed because *pstActualSizeOut = %d",
                  static_cast<int>(capacity));
        return LLD_ERR_INVALID_PARAMETER;
    }
    if (type == u"LED")
        return LLD_ERR_INVALID_XML_VALUE;

    // The time-out is set on the command interface just before the read that it is meant for.
    scanner_.SetTimeout(dwTimeout);
    SorrelButtonStatus status;
    if (!scanner_.ReadButtonStatusAuto(status)) {
        LOG_ERROR(u"GetIndicator failed because ReadButtonStatus failed");
        *pstActualSizeOut = 0;
        return EngineErrorOf(scanner_);
    }
    const DWORD value = status.get(SorrelButtonStatus::FuncNum);
    // memcpy writes the value whatever the alignment of the client's pOut.
    std::memcpy(pOut, &value, sizeof value);
    *pstActualSizeOut = sizeof(DWORD);
    return 0;
}

DWORD Indicators::Set(MSXML6StoreBSTR &item, DWORD segment, DWORD dwTimeout) const
{
    std::u16string type;
    if (!ReadItemAttribute(item, u"Type", type)) {
        LOG_ERROR(u"SetIndicator failed to GetAttribute Type");
        return LLD_ERR_INVALID_XML_VALUE;
    }
    // An LED item is answered 0x8006 like other types, but without a log line. An item without a
    // Type also answers 0x8006 here, where Get answers 0x8002.
    if (type != u"Segment") {
        if (type != u"LED")
            LOG_ERROR(u"SetIndicator failed because of unsupported Type = %s", type.c_str());
        return LLD_ERR_INVALID_XML_VALUE;
    }

    scanner_.SetTimeout(dwTimeout);
    // Only the low byte of segment is sent: 0x105 shows 5.
    if (!scanner_.SendLEDNumAuto(static_cast<BYTE>(segment))) {
        LOG_ERROR(u"SetIndicator failed because SendLEDNum failed");
        return EngineErrorOf(scanner_);
    }
    return 0;
}
