/*
 * One-sequence UTF-8 and UTF-16 steps shared by the converters of this area. Ill-formed input
 * is reported as kIllFormed, so each caller decides between U+FFFD and an error. UTF-8 follows
 * the Unicode rule of "maximal subparts": an ill-formed sequence is consumed up to the first
 * byte that cannot continue it, so one bad lead byte never swallows a good character.
 * Internal to libplatform.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/text/utf_private.h is internal to libplatform"
#endif

#include <string>
#include <string_view>

namespace platform::utf {

constexpr char32_t kIllFormed = 0xFFFFFFFF;
constexpr char32_t kReplacement = 0xFFFD;

/* Decodes the sequence at text[i] and advances i past it (at least one byte). */
char32_t decodeUtf8(std::string_view text, size_t &i);

/* Decodes the code point at text[i] (a unit or a surrogate pair) and advances i past it. */
char32_t decodeUtf16(std::u16string_view text, size_t &i);

void appendUtf8(std::string &out, char32_t cp);
void appendUtf16(std::u16string &out, char32_t cp);

} // namespace platform::utf
