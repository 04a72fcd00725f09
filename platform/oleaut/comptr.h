/*
 * platform::ComPtr<T>, the one owner of a COM interface reference (CComPtr<T> is the same
 * class): it AddRefs what it copies and Releases what it holds.
 *
 * Decisions: operator& releases the held reference before handing out the address, so an
 * out-parameter never leaks what was there. QueryInterface and CopyTo on an empty pointer
 * answer E_POINTER. Activation (CoCreateInstance) belongs to the COM runtime, not here.
 *
 * Thread rule: one ComPtr is not shared between threads without a lock; copies may live in
 * different threads (the object's own counting decides).
 */
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"
#include "platform/com/unknwn.h"
#include "platform/oleaut/guid.h"

namespace platform {

template<typename T> class ComPtr
{
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept { }
    ComPtr(T *p) noexcept : p_(p)
    {
        if (p_)
            p_->AddRef();
    }
    ComPtr(const ComPtr &other) noexcept : ComPtr(other.p_) { }
    ComPtr(ComPtr &&other) noexcept : p_(std::exchange(other.p_, nullptr)) { }
    ~ComPtr() { Release(); }

    ComPtr &operator=(T *p) noexcept
    {
        if (p)
            p->AddRef();
        T *old = std::exchange(p_, p);
        if (old)
            old->Release();
        return *this;
    }
    ComPtr &operator=(const ComPtr &other) noexcept
    {
        if (this != std::addressof(other))
            *this = other.p_;
        return *this;
    }
    ComPtr &operator=(ComPtr &&other) noexcept
    {
        if (this != std::addressof(other))
            Attach(std::exchange(other.p_, nullptr));
        return *this;
    }

    operator T *() const noexcept { return p_; }
    T *operator->() const noexcept { return p_; }
    T &operator*() const noexcept { return *p_; }
    bool operator!() const noexcept { return p_ == nullptr; }

    /* Where a callee stores a new reference; what was held is released first. */
    T **operator&() noexcept
    {
        Release();
        return &p_;
    }

    void Release() noexcept
    {
        if (T *old = std::exchange(p_, nullptr))
            old->Release();
    }

    /* Takes over the caller's reference. */
    void Attach(T *p) noexcept
    {
        T *old = std::exchange(p_, p);
        if (old)
            old->Release();
    }

    /* Gives the reference to the caller. */
    [[nodiscard]] T *Detach() noexcept { return std::exchange(p_, nullptr); }

    HRESULT CopyTo(T **pp) const noexcept
    {
        if (!pp)
            return E_POINTER;
        *pp = p_;
        if (p_)
            p_->AddRef();
        return S_OK;
    }

    template<typename Q> HRESULT QueryInterface(Q **pp) const noexcept
    {
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        if (!p_)
            return E_POINTER;
        return p_->QueryInterface(uuidOf<Q>(), reinterpret_cast<void **>(pp));
    }

private:
    T *p_ = nullptr;
};

} // namespace platform

template<typename T> using CComPtr = platform::ComPtr<T>;
