/*
 * Code 30: a command passed through to the engine, with an optional byte array back.
 *
 * Decisions: the output size a client asks for is capped at ZBRHAL_MAX_PASS_THROUGH bytes,
 * the array starts zeroed, and the count the driver reports back never exceeds the array.
 */
#include <algorithm>

#include "platform/oleaut/safearray.h"

#include "interfaces/lld/LLDControlCodes.h"

#include "scanhal/scanner/CZBRHALScannerBase.h"
#include "scanhal/scanner/HALVariant.h"
#include "scanhal/scanner/ZBRHALResults.h"

namespace {

/* One "0x%08X " field: "0x" and hexadecimal digits, then blanks; false when there are none. */
bool ReadHexField(const WCHAR *&text, DWORD &value)
{
    while (*text == u' ' || *text == u'\t' || *text == u'\r' || *text == u'\n')
        ++text;
    if (text[0] != u'0' || (text[1] != u'x' && text[1] != u'X'))
        return false;
    text += 2;
    int digits = 0;
    value = 0;
    for (; digits < 8; ++digits, ++text) {
        const WCHAR c = *text;
        DWORD digit = 0;
        if (c >= u'0' && c <= u'9')
            digit = static_cast<DWORD>(c - u'0');
        else if (c >= u'a' && c <= u'f')
            digit = static_cast<DWORD>(c - u'a' + 10);
        else if (c >= u'A' && c <= u'F')
            digit = static_cast<DWORD>(c - u'A' + 10);
        else
            break;
        value = value << 4 | digit;
    }
    return digits > 0;
}

} // namespace

HRESULT CZBRHALScannerBase::ControlPassThrough(BSTR strXMLIn, BSTR *strXMLOut, VARIANT *pvBufIn,
                                               VARIANT *pvBufOut)
{
    if (!HasDriver())
        return E_FAIL;
    BYTE *pIn = nullptr;
    ULONG ulInCount = 0;
    if (!GetByteArray(pvBufIn, &pIn, &ulInCount))
        return E_FAIL;

    DWORD dwMode = 0;
    DWORD dwUnused = 0;
    DWORD dwOutSize = 0;
    const WCHAR *pszFields = strXMLIn;
    if (!pszFields || !ReadHexField(pszFields, dwMode) || !ReadHexField(pszFields, dwUnused)
        || !ReadHexField(pszFields, dwOutSize))
        return ZBRHAL_RC_LLD_FAILED;

    PVOID pOut = nullptr;
    SIZE_T stOutSize = 0;
    if (dwMode == 1) {
        VariantClear(pvBufOut);
        const ULONG ulCount = std::min<DWORD>(dwOutSize, ZBRHAL_MAX_PASS_THROUGH);
        SAFEARRAY *psa = SafeArrayCreateVector(VT_UI1, 0, ulCount);
        if (!psa)
            return E_OUTOFMEMORY;
        pvBufOut->vt = VT_ARRAY | VT_UI1;
        pvBufOut->parray = psa;
        pOut = psa->pvData;
        stOutSize = ulCount;
    }

    std::u16string strError;
    if (!CallLLD(m_pvDevHandle, LLD_CC_PASS_THROUGH, strXMLIn, strXMLOut, pIn, ulInCount, pOut,
                 pOut ? &stOutSize : nullptr, &strError)) {
        LOG_ERROR(u"ZBRHAL_CC_PASS_THROUGH Failed: \"%s\"",
                  strError.empty() ? u"NULL" : strError.c_str());
        return ZBRHAL_RC_LLD_FAILED;
    }
    if (pOut)
        pvBufOut->parray->rgsabound[0].cElements = static_cast<ULONG>(
            std::min<SIZE_T>(stOutSize, pvBufOut->parray->rgsabound[0].cElements));
    LOGDATA_INFO(u"ZBRHAL_CC_PASS_THROUGH: \"%s\"", *strXMLOut ? *strXMLOut : u"NULL");
    return S_OK;
}
