/*
 * _com_error, the exception of the COM support classes, and _com_issue_error, which throws
 * it. A wrapper call that gets a failing HRESULT throws; the caller catches, logs Error() and
 * ErrorMessage(), and returns the HRESULT.
 *
 * Decisions: this system has no IErrorInfo, so Description() is always a null _bstr_t.
 * ErrorMessage() is the Windows system text of the code (without its line break) for the COM,
 * automation and Win32 codes this system meets, and "Unknown error 0x%08X" for the rest (the
 * system's own 0xE001xxxx codes among them).
 *
 * Copyable; exported with default visibility so that a throw in one module is caught in
 * another. One object is not shared between threads without a lock.
 */
#pragma once

#include "platform/base/wintypes.h"

class _bstr_t;

class PLATFORM_API _com_error
{
public:
    explicit _com_error(HRESULT hr) noexcept;

    HRESULT Error() const noexcept { return hr_; }
    /* Valid while this object lives. */
    const WCHAR *ErrorMessage() const noexcept;
    _bstr_t Description() const;

private:
    HRESULT hr_;
    mutable WCHAR unknown_[32];
};

[[noreturn]] PLATFORM_API void _com_issue_error(HRESULT hr);
