/*
 * The texts of the log paths: the entry time stamp and the two formatters.
 *
 * All formats follow the Windows wide-printf rules of platform/text/wformat.h (%s is a wide
 * string). The formatter always works in the "C" locale, so "the current locale" of
 * FormatLogText and the "C" locale object of FormatStringBuf give the same text.
 */
#pragma once

#include <cstdarg>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/base/wintypes.h"

class CLogInterface;

/* Local "%Y-%m-%d %H:%M:%S" then ":" and the milliseconds as three digits, for example
 * 2016-03-01 09:05:07:042. */
std::u16string GetLogTimestamp();

/* The formatted text; empty when the format is invalid or the buffer can't be had. The sink
 * argument is not used. */
std::u16string FormatLogText(CLogInterface *sink, const WCHAR *format, ...);

/* The formatted text in a new buffer of exactly its size; null when the format is invalid or
 * the buffer can't be had. Never throws. */
std::unique_ptr<WCHAR[]> FormatLogBuffer(const WCHAR *format, va_list args);

/* Formats into the caller's buffer of bufferSize characters under a "C" locale object made for
 * the call; answers the characters written, negative on failure (then the buffer is empty). */
int FormatStringBuf(WCHAR *buffer, size_t bufferSize, const WCHAR *format, ...);
