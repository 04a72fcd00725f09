/*
 * The string adapters of the BSTR store.
 */
#include "foundation/xmlstore/MSXML6StoreBSTR.h"

#include "platform/base/winerror.h"
#include "platform/oleaut/comerror.h"
#include "platform/text/utf.h"

void MSXML6StoreBSTR::IntToChars(WCHAR *&pBuffer, int value)
{
    if (!pBuffer) {
        pBuffer = SysAllocStringLen(nullptr, 32);
        if (!pBuffer)
            _com_issue_error(E_OUTOFMEMORY);
    }
    FormatInt(pBuffer, 32, value);
}

void MSXML6StoreBSTR::BSTRToString(_bstr_t &str, BSTR bstr)
{
    if (static_cast<const WCHAR *>(str) != bstr)
        str.Assign(bstr);
}

void MSXML6StoreBSTR::TakeBSTR(_bstr_t &str, platform::UniqueBstr bstr)
{
    str.Attach(bstr.release());
}

BSTR MSXML6StoreBSTR::StringToBSTR(const _bstr_t &str)
{
    return str.copy(false);
}

BSTR MSXML6StoreBSTR::CharsToBSTR(const WCHAR *text)
{
    return NewBstr(text, platform::wideLength(text));
}

void MSXML6StoreBSTR::FreeChars(WCHAR *&pBuffer)
{
    SysFreeString(pBuffer);
    pBuffer = nullptr;
}

const WCHAR *MSXML6StoreBSTR::StringToChars(const _bstr_t &str, bool &bAllocated)
{
    bAllocated = false;
    return str;
}
