/*
 * The model's roller counter: ClearRollerScanCount, the feeder pages since the rollers were
 * last cleaned (ADFCount minus the multifeed field, which this model uses for the ADF count at
 * the last cleaning), added to the information document; its reset stores the current ADF
 * count in that field.
 *
 * Decisions:
 * - The counters are found in the document from its end: the elements that follow them hold
 *   only the driver's own texts, so a device text that happens to contain a tag is never
 *   taken for the counter.
 * - The reset answers the failure of the document or of the write (the state check, the
 *   engine's error) instead of 0, and checks the input size before it reads the value.
 */
#include "scanlld/driver/CScannerLLD.h"

#include <algorithm>
#include <string_view>

#include "platform/oleaut/bstr.h"
#include "platform/text/wcs.h"
#include "platform/text/wformat.h"

#include "scanlld/driver/DriverArguments.h"
#include "scanlld/result/LLDError.h"

namespace {

constexpr const WCHAR *kClearRollerName = u"ClearRollerScanCount";

/* The integer after the last occurrence of the tag, read as _wtoi reads it; 0 without one. */
int integerAfter(const std::u16string &text, const std::u16string &tag)
{
    size_t at = text.rfind(tag);
    return at == std::u16string::npos ? 0 : _wtoi(text.c_str() + at + tag.size());
}

} // namespace

DWORD CScannerLLD::GetScannerInfoString(BSTR *pstrOut)
{
    DWORD dwResult = CZBRSorrelLLD::GetScannerInfoString(pstrOut);
    if (dwResult != 0)
        return dwResult;
    platform::UniqueBstr document(*pstrOut);
    *pstrOut = nullptr;
    std::u16string text(document.get(), SysStringLen(document.get()));
    const int nAdfCount = integerAfter(text, u"<ADFCount>");
    const int nMultifeedCount = integerAfter(text, u"<ADFMultifeedCount>");
    const std::u16string flatbedEnd = u"</FlatbedScanCount>";
    size_t at = text.rfind(flatbedEnd);
    if (at != std::u16string::npos) {
        const int nClearRoller
            = static_cast<int>(static_cast<long long>(nAdfCount) - nMultifeedCount);
        text.insert(
            at + flatbedEnd.size(),
            platform::formatWide(u"<%s>%d</%s>", kClearRollerName, nClearRoller, kClearRollerName));
    }
    return StoreBstr(text, pstrOut);
}

DWORD CScannerLLD::ResetScannerCounter(PVOID pIn, SIZE_T stSizeIn, BSTR strIn)
{
    if (!strIn || std::u16string_view(strIn).find(kClearRollerName) == std::u16string_view::npos)
        return CZBRSorrelLLD::ResetScannerCounter(pIn, stSizeIn, strIn);
    DWORD dwValue = 0;
    if (!ReadControlU32(pIn, stSizeIn, dwValue)) {
        LOG_ERROR(u"ResetScannerCounter failed because stSizeIn = %d", static_cast<int>(stSizeIn));
        return LLD_ERR_INVALID_PARAMETER;
    }
    if (dwValue != 0) {
        LOG_ERROR(u"ResetScannerCounter failed because *pIn = %d", static_cast<int>(dwValue));
        return LLD_ERR_INVALID_XML_VALUE;
    }

    BSTR info = nullptr;
    DWORD dwResult = CZBRSorrelLLD::GetScannerInfoString(&info);
    platform::UniqueBstr document(info);
    if (dwResult != 0)
        return dwResult;
    std::u16string text(document.get(), SysStringLen(document.get()));
    DWORD dwAdfCount = static_cast<DWORD>(std::max(integerAfter(text, u"<ADFCount>"), 0));
    platform::UniqueBstr path(SysAllocString(u"/ZBRScanner/ADFMultifeedCount"));
    if (!path)
        return LLD_ERR_OUT_OF_MEMORY;
    return CZBRSorrelLLD::ResetScannerCounter(&dwAdfCount, sizeof(dwAdfCount), path.get());
}
