/*
 * RecordDescriptor: IRasterBlockDescriptor over a RasterBlockRecord, for the descriptor
 * object (a record of its own) and the container (its current block's record in the shared
 * buffer) alike.
 *
 * The owner D provides
 *     template<typename F> HRESULT withRecord(F f);  // f(RasterBlockRecord &) under D's lock,
 *                                                   // or D's answer when it has no record
 *     template<typename F> HRESULT withMetadata(F f); // f(std::optional<std::u16string> &)
 * and lists RecordDescriptor<D> among its ComObject interfaces.
 */
#pragma once

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "platform/base/winerror.h"
#include "platform/oleaut/bstr.h"

#include "interfaces/imaging/IRasterBlockDescriptor.h"

#include "peers/imaging/RasterBlocksLayout.h"

namespace imaging {

// Each method checks its own arguments first, so a null out-pointer or a bad index returns before
// D's lock is taken. It then hands a lambda to D and returns whatever D returns. When D has no
// record, the lambda never runs, the out-value stays untouched and D's answer goes back.
template<typename D> class RecordDescriptor : public IRasterBlockDescriptor
{
public:
    HRESULT STDMETHODCALLTYPE SetProperty(LONG lProperty, LONG lValue) override
    {
        // The index is checked before the record is touched, so properties[lProperty] stays inside
        // the array; for example, lProperty == RBP_Count or -1 gives E_INVALIDARG.
        if (!isProperty(lProperty))
            return E_INVALIDARG;
        return owner().withRecord([&](RasterBlockRecord &r) {
            r.properties[lProperty] = lValue;
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE GetProperty(LONG lProperty, LONG *plValue) override
    {
        if (!plValue)
            return E_POINTER;
        if (!isProperty(lProperty))
            return E_INVALIDARG;
        return owner().withRecord([&](RasterBlockRecord &r) {
            *plValue = r.properties[lProperty];
            return S_OK;
        });
    }

    // Any LONG is stored as it is, negative values included; no range is enforced here.
    HRESULT STDMETHODCALLTYPE SetBoundary(LONG lBoundary) override
    {
        return owner().withRecord([&](RasterBlockRecord &r) {
            r.boundary = lBoundary;
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE GetBoundary(LONG *plBoundary) override
    {
        if (!plBoundary)
            return E_POINTER;
        return owner().withRecord([&](RasterBlockRecord &r) {
            *plBoundary = r.boundary;
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE SetErrorCode(LONG lErrorCode) override
    {
        return owner().withRecord([&](RasterBlockRecord &r) {
            r.errorCode = lErrorCode;
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE GetErrorCode(LONG *plErrorCode) override
    {
        if (!plErrorCode)
            return E_POINTER;
        return owner().withRecord([&](RasterBlockRecord &r) {
            *plErrorCode = r.errorCode;
            return S_OK;
        });
    }

    // Only the source's properties and boundary are taken; this record's errorCode and the
    // metadata stay as they were.
    HRESULT STDMETHODCALLTYPE CopyFrom(IRasterBlockDescriptor *pSource) override
    {
        if (!pSource)
            return E_POINTER;
        /* Read outside the owner's lock: the source may be this object. */
        RasterBlockRecord source {};
        // Every value is gathered into the local record first, so the first failing getter returns
        // its result and this record stays unchanged.
        for (LONG property = 0; property < RBP_Count; ++property) {
            const HRESULT hr = pSource->GetProperty(property, &source.properties[property]);
            if (FAILED(hr))
                return hr;
        }
        const HRESULT hr = pSource->GetBoundary(&source.boundary);
        if (FAILED(hr))
            return hr;
        // One call under D's lock writes all properties and the boundary together, so no reader of
        // this record sees half of the copy.
        return owner().withRecord([&](RasterBlockRecord &r) {
            std::copy(std::begin(source.properties), std::end(source.properties), r.properties);
            r.boundary = source.boundary;
            return S_OK;
        });
    }

    // A null BSTR clears the metadata, while an empty non-null BSTR stores an empty string;
    // GetMetadata later tells the two apart by answering null or an empty BSTR.
    HRESULT STDMETHODCALLTYPE SetMetadata(BSTR strXml) override
    {
        return owner().withMetadata([&](std::optional<std::u16string> &metadata) {
            if (strXml)
                metadata.emplace(strXml, SysStringLen(strXml));
            else
                metadata.reset();
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE GetMetadata(BSTR *pstrXml) override
    {
        if (!pstrXml)
            return E_POINTER;
        *pstrXml = nullptr;
        return owner().withMetadata([&](std::optional<std::u16string> &metadata) {
            if (!metadata)
                return S_OK;
            *pstrXml = SysAllocStringLen(metadata->data(), static_cast<UINT>(metadata->size()));
            return *pstrXml ? S_OK : E_OUTOFMEMORY;
        });
    }

protected:
    // The destructor is protected and non-virtual, so deletion goes through D and never through a
    // RecordDescriptor pointer.
    ~RecordDescriptor() = default;

private:
    static bool isProperty(LONG property) { return property >= 0 && property < RBP_Count; }
    // This cast is valid only because D derives from RecordDescriptor<D>.
    D &owner() { return static_cast<D &>(*this); }
};

} // namespace imaging

// RecordDescriptor<D> takes the identifier of IRasterBlockDescriptor, so listing it among D's
// interfaces stands for that interface.
template<typename D>
struct platform::uuid_of<imaging::RecordDescriptor<D>> : platform::uuid_of<IRasterBlockDescriptor> {
};
