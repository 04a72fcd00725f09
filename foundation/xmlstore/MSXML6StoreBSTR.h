/*
 * MSXML6StoreBSTR: the XML store over BSTRs (the _bstr_t wrapper), with its string adapters.
 * Its logging block serves every entry of the object.
 *
 * Ownership: the creator owns the store (or hands it to DeleteThis). Thread rule: a store
 * belongs to one thread at a time; it has no lock.
 */
#pragma once

#include "platform/oleaut/comutil.h"

#include "foundation/logging/LogBlock.h"
#include "foundation/xmlstore/MSXML6StoreBase.h"
#include "foundation/xmlstore/MSXML6StoreTmpl.h"

class MSXML6StoreBSTR : public MSXML6StoreTmpl<_bstr_t, WCHAR>, public MSXML6StoreBase
{
public:
    MSXML6StoreBSTR() = default;
    ~MSXML6StoreBSTR() override = default;

    /* Allocates a BSTR of 32 characters when pBuffer is null; prints within 32. */
    void IntToChars(WCHAR *&pBuffer, int value) override;
    void BSTRToString(_bstr_t &str, BSTR bstr) override;
    /* Holds bstr itself, without a copy. */
    void TakeBSTR(_bstr_t &str, platform::UniqueBstr bstr) override;
    /* The BSTR that str holds (str keeps it). */
    BSTR StringToBSTR(const _bstr_t &str) override;
    BSTR CharsToBSTR(const WCHAR *text) override;
    void FreeChars(WCHAR *&pBuffer) override;
    const WCHAR *StringToChars(const _bstr_t &str, bool &bAllocated) override;

    DECLARE_LOG_BLOCK(u"MSXML6StoreBSTR");
};
