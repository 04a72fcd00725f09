/*
 * MSXML6StoreSTL: the XML store over wide standard strings (std::u16string), with its string
 * adapters. Its logging block serves every entry of the object.
 *
 * Ownership: the creator owns the store (or hands it to DeleteThis). Thread rule: a store
 * belongs to one thread at a time; it has no lock.
 */
#pragma once

#include <string>

#include "foundation/logging/LogBlock.h"
#include "foundation/xmlstore/MSXML6StoreBase.h"
#include "foundation/xmlstore/MSXML6StoreTmpl.h"

class MSXML6StoreSTL : public MSXML6StoreTmpl<std::u16string, WCHAR>, public MSXML6StoreBase
{
public:
    MSXML6StoreSTL() = default;
    ~MSXML6StoreSTL() override = default;

    /* Allocates 32 characters (new[]) when pBuffer is null; prints within 31. */
    void IntToChars(WCHAR *&pBuffer, int value) override;
    void BSTRToString(std::u16string &str, BSTR bstr) override;
    BSTR StringToBSTR(const std::u16string &str) override;
    BSTR CharsToBSTR(const WCHAR *text) override;
    void FreeChars(WCHAR *&pBuffer) override;
    const WCHAR *StringToChars(const std::u16string &str, bool &bAllocated) override;

    DECLARE_LOG_BLOCK(u"MSXML6StoreSTL");
};
