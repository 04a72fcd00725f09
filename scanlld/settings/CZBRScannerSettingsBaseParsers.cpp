/*
 * The shared parsers of the settings: the absolute XPath of a node, the gamma and matrix texts,
 * the tone curve and the number parser.
 *
 * Decisions:
 * - A token is read strictly: "0x" and then one to N hexadecimal digits (either case), with no
 *   white space or sign in between.
 * - CalcToneCurve limits level, brightness and contrast to 0..255 and its answer to 0..255, so
 *   no input divides by zero or leaves the byte range.
 */
#include "scanlld/settings/CZBRScannerSettingsBase.h"

#include <cmath>
#include <cstring>

#include "platform/text/hex_digit.h"
#include "platform/text/wcs.h"

#include "foundation/trace/FuncTrace.h"

#include "scanlld/settings/SettingsXml.h"

namespace {

/* Reads "0x" and one to maxDigits hex digits at position. */
bool readHexToken(const std::u16string &text, size_t position, int maxDigits, unsigned &value)
{
    if (position + 2 >= text.size() || text[position] != u'0' || text[position + 1] != u'x')
        return false;
    value = 0;
    int digits = 0;
    for (size_t i = position + 2; i < text.size() && digits < maxDigits; ++i, ++digits) {
        const int d = platform::hexDigitValue(text[i]);
        if (d < 0)
            break;
        value = value * 16 + unsigned(d);
    }
    return digits > 0;
}

/* Replaces the given separators by blanks and collapses runs of blanks into one. */
std::u16string normalizeSeparators(const WCHAR *text, bool tabsToo)
{
    std::u16string out;
    for (const WCHAR *p = text; *p; ++p) {
        WCHAR c = *p;
        if (c == u'\r' || c == u'\n' || (tabsToo && c == u'\t'))
            c = u' ';
        if (c == u' ' && !out.empty() && out.back() == u' ')
            continue;
        out.push_back(c);
    }
    return out;
}

} // namespace

bool CZBRScannerSettingsBase::GetNodeXPath(MSXML6StoreBSTR &store, std::u16string &path)
{
    _bstr_t text;
    if (!store.GetNodePath(text, {u"ID", u"DependsOnValue"}))
        return false;
    path = settings::Text(text);
    return true;
}

bool CZBRScannerSettingsBase::ParseGamma(const WCHAR *text, BYTE *pbyData)
{
    bool result = false;
    FUNC_TRACE(u"ParseGamma");
    FUNC_TRACE_RETURN(SetReturnBool, &result);
    if (!pbyData) {
        LOG_ERROR(u"ParseGamma failed because of invalid pbyData");
        return result;
    }
    std::u16string normalized = normalizeSeparators(text ? text : u"", true);
    if (normalized.size() <= 1278) {
        LOG_ERROR(u"ParseGamma failed because of wrong string length");
        return result;
    }
    BYTE table[kGammaTableSize] {};
    bool wide = IsGamma16Bit();
    for (size_t i = 0; i < 256; ++i) {
        unsigned value;
        if (!readHexToken(normalized, 5 * i, 2, value)) {
            LOG_ERROR(u"ParseGamma failed because of bad value");
            return result;
        }
        if (wide)
            table[2 * i + 1] = BYTE(value);
        else
            table[i] = BYTE(value);
    }
    std::memcpy(pbyData, table, sizeof table);
    result = true;
    return result;
}

bool CZBRScannerSettingsBase::ParseMatrix(const WCHAR *text, WORD *pMatrix)
{
    bool result = false;
    FUNC_TRACE(u"ParseMatrix");
    FUNC_TRACE_RETURN(SetReturnBool, &result);
    if (!pMatrix) {
        LOG_ERROR(u"ParseMatrix failed because of invalid pMatrix");
        return result;
    }
    std::u16string normalized = normalizeSeparators(text ? text : u"", false);
    if (normalized.size() < 53) {
        LOG_ERROR(u"ParseMatrix failed because of wrong string length");
        return result;
    }
    WORD matrix[kMatrixWords];
    for (size_t i = 0; i < kMatrixWords; ++i) {
        unsigned value;
        if (!readHexToken(normalized, 6 * i, 3, value)) {
            LOG_ERROR(u"ParseMatrix failed because of bad value");
            return result;
        }
        matrix[i] = WORD(value);
    }
    std::memcpy(pMatrix, matrix, sizeof matrix);
    result = true;
    return result;
}

int CZBRScannerSettingsBase::CalcToneCurve(int level, int brightness, int contrast, double gamma)
{
    auto byteRange = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    double d = (byteRange(brightness) - 128) / 128.0;
    double e = byteRange(level) / 255.0;
    if (d < 0)
        e = e * (1 + d);
    else
        e = e + (1 - e) * d;
    double k = (byteRange(contrast) - 128) / 128.0;
    double f = e <= 0.5 ? e : 1 - e;
    if (f < 0)
        f = 0;
    double p = k < 0 ? k + 1 : 1 / (1 - k);
    double g = std::pow(2 * f, p);
    double h = e > 0.5 ? 1 - g / 2 : g / 2;
    double y = std::pow(h, 1 / gamma) * 255;
    if (!(y >= 0))
        return 0;
    return y >= 255 ? 255 : int(y);
}

double CZBRScannerSettingsBase::ParseDouble(const WCHAR *text)
{
    if (!text)
        return 0;
    double value = _wtof(text);
    return std::isfinite(value) ? value : 0;
}
