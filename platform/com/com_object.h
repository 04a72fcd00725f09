/*
 * ComObject: reference counting and QueryInterface for a class implementing COM interfaces.
 *
 *   class Widget : public platform::ComObject<IWidget, IOther> { ... };
 *   Widget *w = new Widget;      // holds one reference, given to the caller
 *
 * QueryInterface answers IUnknown (through the first interface), each listed interface, and
 * IDispatch when a listed interface derives from it. The object deletes itself when its last
 * reference goes.
 *
 * Thread-safe reference counting; the rest is the derived class's rule.
 */
#pragma once

#include <atomic>
#include <type_traits>

#include "platform/base/winerror.h"
#include "platform/com/oaidl.h"
#include "platform/com/unknwn.h"

namespace platform {

/* Whether riid names Interface, or IDispatch when Interface derives from it: then *ppvObject
 * is the object's interface, without a reference added. */
template<typename Interface> bool matchInterface(Interface *object, REFIID riid, void **ppvObject)
{
    if (riid == uuidOf<Interface>()) {
        *ppvObject = object;
        return true;
    }
    if constexpr (std::is_base_of_v<IDispatch,
                                    Interface> && !std::is_same_v<IDispatch, Interface>) {
        if (riid == IID_IDispatch) {
            *ppvObject = static_cast<IDispatch *>(object);
            return true;
        }
    }
    return false;
}

template<typename First, typename... Rest> class ComObject : public First, public Rest...
{
public:
    ComObject() = default;
    ComObject(const ComObject &) = delete;
    ComObject &operator=(const ComObject &) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        *ppvObject = nullptr;
        if (riid == IID_IUnknown)
            *ppvObject = static_cast<IUnknown *>(static_cast<First *>(this));
        else if (!(find<First>(riid, ppvObject) || (find<Rest>(riid, ppvObject) || ...)))
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

    ULONG STDMETHODCALLTYPE AddRef() override
    {
        return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~ComObject() = default;

private:
    template<typename Interface> bool find(REFIID riid, void **ppvObject)
    {
        return matchInterface(static_cast<Interface *>(this), riid, ppvObject);
    }

    std::atomic<ULONG> refs_ {1};
};

} // namespace platform
