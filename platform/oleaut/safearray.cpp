/*
 * SAFEARRAY. A descriptor is one block: 8 bytes in front of the SAFEARRAY hold its VARTYPE
 * (in the 4 bytes right before it, where Windows keeps it for FADF_HAVEVARTYPE), then the
 * descriptor with its bounds. The data is a separate zeroed block. Each element type's
 * ownership rule (plain bytes, BSTR, interface, VARIANT) lives in elementClear and
 * elementCopy.
 */
#include "platform/oleaut/safearray.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/base/winerror.h"
#include "platform/com/unknwn.h"
#include "platform/oleaut/oleaut_private.h"
#include "platform/oleaut/variant.h"

namespace {

constexpr size_t kHeader = 8;
constexpr ULONG kMaxLocks = 65535;

struct ElementType {
    VARTYPE vt;
    ULONG size;
    USHORT features;
};

constexpr ElementType kElementTypes[] = {
    {VT_UI1, 1, 0},
    {VT_I4, 4, 0},
    {VT_UI4, 4, 0},
    {VT_INT, 4, 0},
    {VT_UINT, 4, 0},
    {VT_I8, 8, 0},
    {VT_UI8, 8, 0},
    {VT_BOOL, sizeof(VARIANT_BOOL), 0},
    {VT_BSTR, sizeof(BSTR), FADF_BSTR},
    {VT_UNKNOWN, sizeof(IUnknown *), FADF_UNKNOWN},
    {VT_DISPATCH, sizeof(IDispatch *), FADF_DISPATCH},
    {VT_VARIANT, sizeof(VARIANT), FADF_VARIANT},
};

const ElementType *elementType(VARTYPE vt)
{
    for (const auto &type : kElementTypes)
        if (type.vt == vt)
            return &type;
    return nullptr;
}

char *blockOf(SAFEARRAY *psa)
{
    return reinterpret_cast<char *>(psa) - kHeader;
}

VARTYPE vartypeOf(SAFEARRAY *psa)
{
    DWORD vt;
    std::memcpy(&vt, reinterpret_cast<char *>(psa) - sizeof vt, sizeof vt);
    return static_cast<VARTYPE>(vt);
}

size_t elementCount(const SAFEARRAY *psa)
{
    size_t count = 1;
    for (USHORT k = 0; k < psa->cDims; ++k)
        count *= psa->rgsabound[k].cElements;
    return count;
}

/* A zeroed array with the bounds copied as given. */
SAFEARRAY *allocate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND *stored)
{
    const ElementType *type = elementType(vt);
    if (!type || cDims == 0 || cDims > 0xFFFF || !stored)
        return nullptr;
    size_t count = 1;
    for (UINT k = 0; k < cDims; ++k)
        if (__builtin_mul_overflow(count, stored[k].cElements, &count))
            return nullptr;
    size_t bytes;
    if (__builtin_mul_overflow(count, type->size, &bytes))
        return nullptr;

    const size_t descriptor = sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
    auto *block = static_cast<char *>(std::calloc(1, kHeader + descriptor));
    if (!block)
        return nullptr;
    auto *psa = reinterpret_cast<SAFEARRAY *>(block + kHeader);
    if (bytes) {
        psa->pvData = std::calloc(1, bytes);
        if (!psa->pvData) {
            std::free(block);
            return nullptr;
        }
    }
    const DWORD storedVt = vt;
    std::memcpy(block + kHeader - sizeof storedVt, &storedVt, sizeof storedVt);
    psa->cDims = static_cast<USHORT>(cDims);
    psa->fFeatures = static_cast<USHORT>(FADF_HAVEVARTYPE | type->features);
    psa->cbElements = type->size;
    std::memcpy(psa->rgsabound, stored, cDims * sizeof(SAFEARRAYBOUND));
    return psa;
}

void *elementAt(SAFEARRAY *psa, size_t index)
{
    return static_cast<char *>(psa->pvData) + index * psa->cbElements;
}

IUnknown *&interfaceSlot(void *element)
{
    return *static_cast<IUnknown **>(element);
}

void elementClear(SAFEARRAY *psa, void *element)
{
    if (psa->fFeatures & FADF_BSTR) {
        SysFreeString(*static_cast<BSTR *>(element));
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        if (IUnknown *unknown = interfaceSlot(element))
            unknown->Release();
    } else if (psa->fFeatures & FADF_VARIANT) {
        VariantClear(static_cast<VARIANT *>(element));
    }
}

/* Copies one element into uninitialised memory. */
HRESULT elementCopy(SAFEARRAY *psa, void *to, const void *from)
{
    if (psa->fFeatures & FADF_BSTR) {
        BSTR copy;
        if (!platform::oleaut::copyBstr(*static_cast<const BSTR *>(from), copy))
            return E_OUTOFMEMORY;
        *static_cast<BSTR *>(to) = copy;
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown *unknown = *static_cast<IUnknown *const *>(from);
        if (unknown)
            unknown->AddRef();
        interfaceSlot(to) = unknown;
    } else if (psa->fFeatures & FADF_VARIANT) {
        VariantInit(static_cast<VARIANT *>(to));
        return VariantCopy(static_cast<VARIANT *>(to), static_cast<const VARIANT *>(from));
    } else {
        std::memcpy(to, from, psa->cbElements);
    }
    return S_OK;
}

/* The element of an index vector, or nullptr when an index is outside its bounds. */
void *elementOf(SAFEARRAY *psa, const LONG *rgIndices)
{
    size_t index = 0;
    size_t stride = 1;
    for (USHORT k = 0; k < psa->cDims; ++k) {
        const SAFEARRAYBOUND &bound = psa->rgsabound[k];
        const int64_t offset = int64_t(rgIndices[k]) - bound.lLbound;
        if (offset < 0 || offset >= int64_t(bound.cElements))
            return nullptr;
        index += static_cast<size_t>(offset) * stride;
        stride *= bound.cElements;
    }
    return elementAt(psa, index);
}

/* Runs f on the element of rgIndices with the array locked. */
template<typename F> HRESULT withElement(SAFEARRAY *psa, LONG *rgIndices, F f)
{
    if (!psa || !rgIndices)
        return E_INVALIDARG;
    void *element = elementOf(psa, rgIndices);
    if (!element)
        return DISP_E_BADINDEX;
    if (const HRESULT hr = SafeArrayLock(psa); FAILED(hr))
        return hr;
    const HRESULT hr = f(element);
    SafeArrayUnlock(psa);
    return hr;
}

} // namespace

namespace platform::oleaut {

bool isArrayElementType(VARTYPE vt)
{
    return elementType(vt) != nullptr;
}

} // namespace platform::oleaut

SAFEARRAY *SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND *rgsabound)
{
    SAFEARRAY *psa = allocate(vt, cDims, rgsabound);
    if (psa)
        std::reverse(psa->rgsabound, psa->rgsabound + cDims);
    return psa;
}

SAFEARRAY *SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements)
{
    const SAFEARRAYBOUND bound = {cElements, lLbound};
    return allocate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY *psa)
{
    if (!psa)
        return S_OK;
    if (std::atomic_ref<ULONG>(psa->cLocks).load() > 0)
        return DISP_E_ARRAYISLOCKED;
    if (psa->pvData) {
        const size_t count = elementCount(psa);
        for (size_t i = 0; i < count; ++i)
            elementClear(psa, elementAt(psa, i));
    }
    std::free(psa->pvData);
    std::free(blockOf(psa));
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY *psa, SAFEARRAY **ppsaOut)
{
    if (!ppsaOut)
        return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (!psa)
        return S_OK;
    SAFEARRAY *copy = allocate(vartypeOf(psa), psa->cDims, psa->rgsabound);
    if (!copy)
        return E_OUTOFMEMORY;
    const size_t count = copy->pvData ? elementCount(psa) : 0;
    for (size_t i = 0; i < count; ++i) {
        if (const HRESULT hr = elementCopy(psa, elementAt(copy, i), elementAt(psa, i));
            FAILED(hr)) {
            SafeArrayDestroy(copy);
            return hr;
        }
    }
    *ppsaOut = copy;
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY *psa)
{
    if (!psa)
        return E_INVALIDARG;
    std::atomic_ref<ULONG> locks(psa->cLocks);
    ULONG current = locks.load();
    do {
        if (current >= kMaxLocks)
            return E_UNEXPECTED;
    } while (!locks.compare_exchange_weak(current, current + 1));
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY *psa)
{
    if (!psa)
        return E_INVALIDARG;
    std::atomic_ref<ULONG> locks(psa->cLocks);
    ULONG current = locks.load();
    do {
        if (current == 0)
            return E_UNEXPECTED;
    } while (!locks.compare_exchange_weak(current, current - 1));
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY *psa, void **ppvData)
{
    if (!psa || !ppvData)
        return E_INVALIDARG;
    if (const HRESULT hr = SafeArrayLock(psa); FAILED(hr))
        return hr;
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY *psa)
{
    return SafeArrayUnlock(psa);
}

UINT SafeArrayGetDim(SAFEARRAY *psa)
{
    return psa ? psa->cDims : 0;
}

UINT SafeArrayGetElemsize(SAFEARRAY *psa)
{
    return psa ? psa->cbElements : 0;
}

HRESULT SafeArrayGetLBound(SAFEARRAY *psa, UINT nDim, LONG *plLbound)
{
    if (!psa || !plLbound)
        return E_INVALIDARG;
    if (nDim == 0 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY *psa, UINT nDim, LONG *plUbound)
{
    if (!psa || !plUbound)
        return E_INVALIDARG;
    if (nDim == 0 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    const SAFEARRAYBOUND &bound = psa->rgsabound[psa->cDims - nDim];
    *plUbound = static_cast<LONG>(int64_t(bound.lLbound) + bound.cElements - 1);
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY *psa, LONG *rgIndices, void *pv)
{
    if (!pv)
        return E_INVALIDARG;
    return withElement(psa, rgIndices,
                       [&](void *element) { return elementCopy(psa, pv, element); });
}

HRESULT SafeArrayPutElement(SAFEARRAY *psa, LONG *rgIndices, void *pv)
{
    if (!psa)
        return E_INVALIDARG;
    const bool byValue = psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH);
    if (!pv && !byValue)
        return E_INVALIDARG;
    return withElement(psa, rgIndices, [&](void *element) {
        /* Strings and interfaces are passed as themselves, everything else by address. */
        BSTR string = static_cast<BSTR>(pv);
        IUnknown *unknown = static_cast<IUnknown *>(pv);
        const void *from = !byValue      ? pv
            : psa->fFeatures & FADF_BSTR ? static_cast<const void *>(&string)
                                         : static_cast<const void *>(&unknown);
        alignas(VARIANT) unsigned char fresh[sizeof(VARIANT)];
        if (const HRESULT hr = elementCopy(psa, fresh, from); FAILED(hr))
            return hr;
        elementClear(psa, element);
        std::memcpy(element, fresh, psa->cbElements);
        return S_OK;
    });
}
