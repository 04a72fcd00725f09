/*
 * Wide-string helpers shared by the deliverables.
 *
 * Decisions:
 * - FormatString follows the Windows wide-printf rules in the "C" locale (%s is a wide
 *   string); an invalid format, like a buffer that can't be had, gives an empty string.
 * - MakeUpper changes a to z only, as the "C" locale's upper-casing does.
 *
 * Thread-safe.
 */
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

/* The formatted text as a new string. */
std::u16string FormatString(const WCHAR *format, ...);

/* True when an element equals text exactly (same length, same characters). */
bool ContainsString(const std::vector<std::u16string> &list, const std::u16string &text);

/* Replaces every from by to, in place; answers how many were replaced. */
size_t ReplaceChar(std::u16string &text, WCHAR from, WCHAR to);

/* A copy with the ASCII letters a to z made capital. */
std::u16string MakeUpper(const std::u16string &text);
