/*
 * _bstr_t and _variant_t. A _bstr_t holds a pointer to one shared, counted BSTR; every change
 * of content makes a new one, except writes through GetBSTR().
 */
#include "platform/oleaut/comutil.h"

#include <atomic>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/winerror.h"
#include "platform/com/unknwn.h"
#include "platform/oleaut/oleaut_private.h"
#include "platform/text/codepage.h"

struct _bstr_t::Data {
    std::atomic<unsigned long> refs {1};
    BSTR bstr;

    explicit Data(BSTR owned) noexcept : bstr(owned) { }
    ~Data() { SysFreeString(bstr); }
};

namespace {

BSTR allocateOrThrow(const WCHAR *text)
{
    BSTR s = SysAllocString(text);
    if (text && !s)
        _com_issue_error(E_OUTOFMEMORY);
    return s;
}

BSTR fromAnsi(const char *text)
{
    if (!text)
        return nullptr;
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    BSTR s = n > 0 ? SysAllocStringLen(nullptr, static_cast<UINT>(n - 1)) : nullptr;
    if (!s)
        _com_issue_error(E_OUTOFMEMORY);
    MultiByteToWideChar(CP_ACP, 0, text, -1, s, n);
    return s;
}

std::u16string_view viewOf(const WCHAR *s, UINT length)
{
    return s ? std::u16string_view(s, length) : std::u16string_view();
}

void copyOrThrow(VARIANT *to, const VARIANT *from)
{
    if (const HRESULT hr = VariantCopy(to, from); FAILED(hr))
        _com_issue_error(hr);
}

} // namespace

_bstr_t::_bstr_t(const _bstr_t &other) noexcept : data_(other.data_)
{
    if (data_)
        data_->refs.fetch_add(1, std::memory_order_relaxed);
}

_bstr_t::_bstr_t(_bstr_t &&other) noexcept : data_(std::exchange(other.data_, nullptr))
{
}

_bstr_t::_bstr_t(const char *text)
{
    take(fromAnsi(text));
}

_bstr_t::_bstr_t(const WCHAR *text)
{
    take(allocateOrThrow(text));
}

_bstr_t::_bstr_t(BSTR bstr, bool fCopy)
{
    BSTR owned = bstr;
    if (fCopy && !platform::oleaut::copyBstr(bstr, owned))
        _com_issue_error(E_OUTOFMEMORY);
    take(owned);
}

_bstr_t::~_bstr_t()
{
    release();
}

_bstr_t &_bstr_t::operator=(const _bstr_t &other) noexcept
{
    if (data_ != other.data_) {
        _bstr_t copy(other);
        std::swap(data_, copy.data_);
    }
    return *this;
}

_bstr_t &_bstr_t::operator=(_bstr_t &&other) noexcept
{
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
}

_bstr_t &_bstr_t::operator=(const char *text)
{
    return *this = _bstr_t(text);
}

_bstr_t &_bstr_t::operator=(const WCHAR *text)
{
    return *this = _bstr_t(text);
}

_bstr_t &_bstr_t::operator+=(const _bstr_t &other)
{
    return *this = *this + other;
}

_bstr_t _bstr_t::operator+(const _bstr_t &other) const
{
    if (!str() && !other.str())
        return _bstr_t();
    const UINT a = length();
    const UINT b = other.length();
    if (a > UINT32_MAX - b)
        _com_issue_error(E_OUTOFMEMORY);
    BSTR joined = SysAllocStringLen(nullptr, a + b);
    if (!joined)
        _com_issue_error(E_OUTOFMEMORY);
    std::char_traits<WCHAR>::copy(joined, str() ? str() : u"", a);
    std::char_traits<WCHAR>::copy(joined + a, other.str() ? other.str() : u"", b);
    return _bstr_t(joined, false);
}

bool _bstr_t::operator==(const _bstr_t &other) const noexcept
{
    return (*this <=> other) == 0;
}

bool _bstr_t::operator==(const WCHAR *other) const noexcept
{
    return (*this <=> other) == 0;
}

std::strong_ordering _bstr_t::operator<=>(const _bstr_t &other) const noexcept
{
    return viewOf(str(), length()) <=> viewOf(other.str(), other.length());
}

std::strong_ordering _bstr_t::operator<=>(const WCHAR *other) const noexcept
{
    return viewOf(str(), length()) <=> std::u16string_view(other ? other : u"");
}

void _bstr_t::Assign(BSTR s)
{
    *this = _bstr_t(s, true);
}

BSTR &_bstr_t::GetBSTR()
{
    if (!data_)
        take(nullptr);
    return data_->bstr;
}

BSTR *_bstr_t::GetAddress()
{
    Attach(nullptr);
    return &data_->bstr;
}

void _bstr_t::Attach(BSTR s)
{
    release();
    take(s);
}

BSTR _bstr_t::Detach()
{
    if (!data_)
        return nullptr;
    BSTR out;
    if (data_->refs.load(std::memory_order_acquire) == 1)
        out = std::exchange(data_->bstr, nullptr);
    else
        out = copy();
    release();
    return out;
}

BSTR _bstr_t::copy(bool fCopy) const
{
    if (!fCopy)
        return str();
    BSTR out;
    if (!platform::oleaut::copyBstr(str(), out))
        _com_issue_error(E_OUTOFMEMORY);
    return out;
}

unsigned int _bstr_t::length() const noexcept
{
    return SysStringLen(str());
}

WCHAR *_bstr_t::str() const noexcept
{
    return data_ ? data_->bstr : nullptr;
}

void _bstr_t::release() noexcept
{
    if (data_ && data_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete data_;
    data_ = nullptr;
}

/* Wraps an owned BSTR (freeing it when the wrapper cannot be had). */
void _bstr_t::take(BSTR owned)
{
    data_ = new (std::nothrow) Data(owned);
    if (!data_) {
        SysFreeString(owned);
        _com_issue_error(E_OUTOFMEMORY);
    }
}

_variant_t::_variant_t() noexcept
{
    VariantInit(this);
}

_variant_t::_variant_t(const VARIANT &source)
{
    VariantInit(this);
    copyOrThrow(this, &source);
}

_variant_t::_variant_t(const _variant_t &source) : _variant_t(static_cast<const VARIANT &>(source))
{
}

_variant_t::_variant_t(_variant_t &&source) noexcept : VARIANT(source)
{
    VariantInit(&source);
}

_variant_t::_variant_t(VARIANT &source, bool fCopy)
{
    VariantInit(this);
    if (fCopy)
        copyOrThrow(this, &source);
    else
        Attach(source);
}

_variant_t::_variant_t(LONG value) noexcept
{
    vt = VT_I4;
    lVal = value;
}

_variant_t::_variant_t(ULONG value) noexcept
{
    vt = VT_UI4;
    ulVal = value;
}

_variant_t::_variant_t(LONGLONG value) noexcept
{
    vt = VT_I8;
    llVal = value;
}

_variant_t::_variant_t(ULONGLONG value) noexcept
{
    vt = VT_UI8;
    ullVal = value;
}

_variant_t::_variant_t(bool value) noexcept
{
    vt = VT_BOOL;
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

_variant_t::_variant_t(const WCHAR *text)
{
    bstrVal = allocateOrThrow(text);
    vt = VT_BSTR;
}

_variant_t::_variant_t(const _bstr_t &text)
{
    bstrVal = text.copy();
    vt = VT_BSTR;
}

_variant_t::_variant_t(IUnknown *unknown, bool fAddRef) noexcept
{
    vt = VT_UNKNOWN;
    punkVal = unknown;
    if (unknown && fAddRef)
        unknown->AddRef();
}

_variant_t::~_variant_t()
{
    VariantClear(this);
}

_variant_t &_variant_t::operator=(const VARIANT &source)
{
    copyOrThrow(this, &source);
    return *this;
}

_variant_t &_variant_t::operator=(const _variant_t &source)
{
    return *this = static_cast<const VARIANT &>(source);
}

_variant_t &_variant_t::operator=(_variant_t &&source) noexcept
{
    if (this != &source) {
        VariantClear(this);
        static_cast<VARIANT &>(*this) = source;
        VariantInit(&source);
    }
    return *this;
}

void _variant_t::Clear()
{
    if (const HRESULT hr = VariantClear(this); FAILED(hr))
        _com_issue_error(hr);
}

void _variant_t::Attach(VARIANT &source)
{
    Clear();
    static_cast<VARIANT &>(*this) = source;
    VariantInit(&source);
}

VARIANT _variant_t::Detach() noexcept
{
    VARIANT out = *this;
    VariantInit(this);
    return out;
}

VARIANT *_variant_t::GetAddress()
{
    Clear();
    return this;
}
