/*
 * AggregatableObject: the COM identity of an object that an outer object may aggregate. Its
 * interfaces' IUnknown methods delegate to the controlling unknown: the outer object when
 * aggregated, else the object's own inner unknown, which alone counts references and answers
 * the interfaces (IUnknown as itself, IDispatch through the first interface derived from it).
 *
 *   class Widget : public AggregatableObject<IWidget> { using
 * AggregatableObject::AggregatableObject; }; Widget *w = new Widget(pUnkOuter);   // InnerUnknown()
 * holds one reference
 *
 * Thread-safe reference counting; the rest is the derived class's rule.
 */
#pragma once

#include <atomic>

#include "platform/base/winerror.h"
#include "platform/com/com_object.h"
#include "platform/com/unknwn.h"

template<typename First, typename... Rest> class AggregatableObject : public First, public Rest...
{
public:
    explicit AggregatableObject(IUnknown *pOuter)
        : m_inner(*this), m_pOuter(pOuter ? pOuter : &m_inner)
    {
    }
    AggregatableObject(const AggregatableObject &) = delete;
    AggregatableObject &operator=(const AggregatableObject &) = delete;

    /* The non-delegating unknown, which an aggregating object keeps. */
    IUnknown *InnerUnknown() { return &m_inner; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppvObject) override
    {
        return m_pOuter->QueryInterface(riid, ppvObject);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_pOuter->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_pOuter->Release(); }

protected:
    virtual ~AggregatableObject() = default;

private:
    class Inner final : public IUnknown
    {
    public:
        explicit Inner(AggregatableObject &owner) : m_owner(owner) { }

        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppvObject) override
        {
            if (!ppvObject)
                return E_POINTER;
            *ppvObject = nullptr;
            if (riid == IID_IUnknown) {
                *ppvObject = this;
                AddRef();
                return S_OK;
            }
            if (!(m_owner.template find<First>(riid, ppvObject)
                  || (m_owner.template find<Rest>(riid, ppvObject) || ...)))
                return E_NOINTERFACE;
            /* Through the interface: an aggregate's outer object counts it. */
            static_cast<IUnknown *>(*ppvObject)->AddRef();
            return S_OK;
        }
        ULONG STDMETHODCALLTYPE AddRef() override
        {
            return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
        }
        ULONG STDMETHODCALLTYPE Release() override
        {
            const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
            if (left == 0)
                delete &m_owner;
            return left;
        }

    private:
        AggregatableObject &m_owner;
        std::atomic<ULONG> m_refs {1};
    };

    template<typename Interface> bool find(REFIID riid, void **ppvObject)
    {
        return platform::matchInterface(static_cast<Interface *>(this), riid, ppvObject);
    }

    Inner m_inner;
    IUnknown *const m_pOuter;
};
