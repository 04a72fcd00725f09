/*
 * The string adapters of the wide-string store.
 */
#include "foundation/xmlstore/MSXML6StoreSTL.h"

#include "platform/text/utf.h"

void MSXML6StoreSTL::IntToChars(WCHAR *&pBuffer, int value)
{
    if (!pBuffer)
        pBuffer = new WCHAR[32];
    FormatInt(pBuffer, 31, value);
}

void MSXML6StoreSTL::BSTRToString(std::u16string &str, BSTR bstr)
{
    str.assign(bstr ? bstr : u"", SysStringLen(bstr));
}

BSTR MSXML6StoreSTL::StringToBSTR(const std::u16string &str)
{
    return NewBstr(str.c_str(), str.size());
}

BSTR MSXML6StoreSTL::CharsToBSTR(const WCHAR *text)
{
    return NewBstr(text, platform::wideLength(text));
}

void MSXML6StoreSTL::FreeChars(WCHAR *&pBuffer)
{
    delete[] pBuffer;
    pBuffer = nullptr;
}

const WCHAR *MSXML6StoreSTL::StringToChars(const std::u16string &str, bool &bAllocated)
{
    bAllocated = false;
    return str.c_str();
}
