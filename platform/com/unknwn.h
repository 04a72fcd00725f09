/*
 * IUnknown and IClassFactory, the base of every COM interface of the system, with their IIDs.
 *
 * Interfaces are abstract structs of plain virtual functions, as COM lays them out: no data,
 * no virtual destructor (an object frees itself in its last Release). The destructor is
 * protected so nothing deletes an object through an interface pointer.
 *
 * Thread rule: as the implementing object states; the interfaces add none.
 */
#pragma once

#include <type_traits>

#include "platform/base/wintypes.h"
#include "platform/oleaut/guid.h"

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

    /* QueryInterface for the IID the interface type carries. */
    template<typename Q> HRESULT STDMETHODCALLTYPE QueryInterface(Q **pp)
    {
        return QueryInterface(platform::uuidOf<Q>(), reinterpret_cast<void **>(pp));
    }

protected:
    ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown *;

struct IClassFactory : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *pUnkOuter, REFIID riid,
                                                     void **ppvObject)
        = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) = 0;

protected:
    ~IClassFactory() = default;
};
using LPCLASSFACTORY = IClassFactory *;

PLATFORM_DECLARE_IID(IUnknown, "00000000-0000-0000-C000-000000000046");
PLATFORM_DECLARE_IID(IClassFactory, "00000001-0000-0000-C000-000000000046");

inline constexpr IID IID_IUnknown = platform::uuidOf<IUnknown>();
inline constexpr IID IID_IClassFactory = platform::uuidOf<IClassFactory>();

namespace platform::detail {

template<typename T> void **iidPpvArgs(T **pp)
{
    static_assert(std::is_base_of_v<IUnknown, T>, "IID_PPV_ARGS needs a COM interface pointer");
    return reinterpret_cast<void **>(pp);
}

} // namespace platform::detail

/* The IID and out-pointer pair of QueryInterface-shaped calls, from the pointer's type. */
#define IID_PPV_ARGS(ppType)                                                                       \
    ::platform::uuidOf<std::remove_pointer_t<std::remove_pointer_t<decltype(ppType)>>>(),          \
        ::platform::detail::iidPpvArgs(ppType)
