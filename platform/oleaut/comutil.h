/*
 * The COM support classes: _bstr_t, a shared reference-counted BSTR, and _variant_t, a VARIANT
 * that clears itself. Failures (out of memory, a bad variant type) throw _com_error.
 *
 * Decisions:
 * - _bstr_t copies share one string (the count is atomic); writes through GetBSTR() are seen
 *   by every copy, as with the original class. NULL and empty stay different (operator! and
 *   length() tell them apart, a BSTR copy keeps the NULL), but compare equal, as there.
 * - _bstr_t(const char *) converts from the ANSI code page (Windows-1252).
 * - Detach() of a shared string hands out a copy and lets go of the shared one, so the caller
 *   always owns what it gets.
 * - _variant_t takes LONG (VT_I4), ULONG (VT_UI4), LONGLONG (VT_I8), ULONGLONG (VT_UI8),
 *   bool (VT_BOOL), text (VT_BSTR; a NULL text stays a NULL BSTR), _bstr_t and IUnknown*.
 *   On Linux a long is 64 bits, so a long or int64_t is VT_I8; use LONG for VT_I4.
 *
 * Thread rule: one object is not shared between threads without a lock; _bstr_t copies in
 * different threads may be used and destroyed independently.
 */
#pragma once

#include <compare>

#include "platform/base/wintypes.h"
#include "platform/oleaut/bstr.h"
#include "platform/oleaut/comerror.h"
#include "platform/oleaut/variant.h"

class PLATFORM_API _bstr_t
{
public:
    _bstr_t() noexcept = default;
    _bstr_t(const _bstr_t &other) noexcept;
    _bstr_t(_bstr_t &&other) noexcept;
    _bstr_t(const char *text);
    _bstr_t(const WCHAR *text);
    /* fCopy false takes ownership of bstr. */
    _bstr_t(BSTR bstr, bool fCopy);
    ~_bstr_t();

    _bstr_t &operator=(const _bstr_t &other) noexcept;
    _bstr_t &operator=(_bstr_t &&other) noexcept;
    _bstr_t &operator=(const char *text);
    _bstr_t &operator=(const WCHAR *text);

    _bstr_t &operator+=(const _bstr_t &other);
    _bstr_t operator+(const _bstr_t &other) const;

    operator const WCHAR *() const noexcept { return str(); }
    operator WCHAR *() const noexcept { return str(); }
    bool operator!() const noexcept { return str() == nullptr; }

    /* By content, code unit by code unit; NULL equals empty. */
    bool operator==(const _bstr_t &other) const noexcept;
    bool operator==(const WCHAR *other) const noexcept;
    std::strong_ordering operator<=>(const _bstr_t &other) const noexcept;
    std::strong_ordering operator<=>(const WCHAR *other) const noexcept;

    /* Replaces the string with a copy of s. */
    void Assign(BSTR s);
    /* The held BSTR itself, for in-place use by every copy. */
    BSTR &GetBSTR();
    /* Frees what this object holds and answers where a callee may store a new BSTR. */
    BSTR *GetAddress();
    /* Takes ownership of s. */
    void Attach(BSTR s);
    /* Gives up the string: the caller owns and frees it. */
    BSTR Detach();
    /* A new BSTR the caller owns, or (fCopy false) the held one. */
    BSTR copy(bool fCopy = true) const;
    unsigned int length() const noexcept;

private:
    struct Data;

    WCHAR *str() const noexcept;
    void release() noexcept;
    void take(BSTR owned);

    Data *data_ = nullptr;
};

class PLATFORM_API _variant_t : public VARIANT
{
public:
    _variant_t() noexcept;
    _variant_t(const VARIANT &source);
    _variant_t(const _variant_t &source);
    _variant_t(_variant_t &&source) noexcept;
    /* fCopy false takes over source's contents and leaves it VT_EMPTY. */
    _variant_t(VARIANT &source, bool fCopy);
    _variant_t(LONG value) noexcept;
    _variant_t(ULONG value) noexcept;
    _variant_t(LONGLONG value) noexcept;
    _variant_t(ULONGLONG value) noexcept;
    _variant_t(bool value) noexcept;
    _variant_t(const WCHAR *text);
    _variant_t(const _bstr_t &text);
    /* fAddRef false takes over the caller's reference. */
    _variant_t(IUnknown *unknown, bool fAddRef = true) noexcept;
    ~_variant_t();

    _variant_t &operator=(const VARIANT &source);
    _variant_t &operator=(const _variant_t &source);
    _variant_t &operator=(_variant_t &&source) noexcept;

    void Clear();
    /* Takes over source's contents; source becomes VT_EMPTY. */
    void Attach(VARIANT &source);
    /* Gives up the contents; this becomes VT_EMPTY. */
    VARIANT Detach() noexcept;
    VARIANT &GetVARIANT() noexcept { return *this; }
    /* Clears and answers the VARIANT for a callee to fill. */
    VARIANT *GetAddress();
};
