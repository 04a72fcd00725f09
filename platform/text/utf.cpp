/*
 * UTF conversion. Ill-formed input becomes U+FFFD: each unpaired surrogate, and in UTF-8 each
 * maximal ill-formed subpart (a lone lead or continuation byte, an overlong form, an encoded
 * surrogate, a code point above U+10FFFF, a sequence cut short). Embedded NULs pass through.
 */
#include "platform/text/utf.h"

#include <type_traits>

#include "platform/text/utf_private.h"

namespace platform {

namespace utf {

char32_t decodeUtf8(std::string_view text, size_t &i)
{
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80)
        return lead;

    /* The second byte's range depends on the lead; it is what rules out overlong forms,
     * surrogates and values above U+10FFFF. */
    size_t need;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    char32_t cp;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2, cp = lead & 0x0F;
        if (lead == 0xE0)
            lo = 0xA0;
        else if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3, cp = lead & 0x07;
        if (lead == 0xF0)
            lo = 0x90;
        else if (lead == 0xF4)
            hi = 0x8F;
    } else {
        return kIllFormed;
    }

    for (size_t k = 0; k < need; ++k) {
        if (i >= text.size())
            return kIllFormed;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < lo || c > hi)
            return kIllFormed;
        cp = (cp << 6) | (c & 0x3F);
        ++i;
        lo = 0x80;
        hi = 0xBF;
    }
    return cp;
}

char32_t decodeUtf16(std::u16string_view text, size_t &i)
{
    const char32_t unit = text[i++];
    if (unit < 0xD800 || unit > 0xDFFF)
        return unit;
    if (unit <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
        return 0x10000 + ((unit - 0xD800) << 10) + (text[i++] - 0xDC00);
    return kIllFormed;
}

void appendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void appendUtf16(std::u16string &out, char32_t cp)
{
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (cp >> 10));
        out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    }
}

} // namespace utf

namespace {

/* Copies the run of ASCII at text[i] to the end of out and advances i past it: most of every
 * document here, copied without a decode and an append per character. */
template<typename Out, typename In> void appendAsciiRun(Out &out, In text, size_t &i)
{
    using Unit = std::make_unsigned_t<typename In::value_type>;
    size_t end = i;
    while (end < text.size() && static_cast<Unit>(text[end]) < 0x80)
        ++end;
    const size_t at = out.size();
    out.resize(at + (end - i));
    for (size_t k = i; k < end; ++k)
        out[at + (k - i)] = static_cast<typename Out::value_type>(text[k]);
    i = end;
}

} // namespace

std::string toUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        appendAsciiRun(out, text, i);
        if (i == text.size())
            break;
        const char32_t cp = utf::decodeUtf16(text, i);
        utf::appendUtf8(out, cp == utf::kIllFormed ? utf::kReplacement : cp);
    }
    return out;
}

std::u16string toUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        appendAsciiRun(out, text, i);
        if (i == text.size())
            break;
        const char32_t cp = utf::decodeUtf8(text, i);
        utf::appendUtf16(out, cp == utf::kIllFormed ? utf::kReplacement : cp);
    }
    return out;
}

size_t wideLength(const WCHAR *text)
{
    if (!text)
        return 0;
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

std::string toUtf8(const WCHAR *text)
{
    return toUtf8(std::u16string_view(text ? text : u""));
}

} // namespace platform
