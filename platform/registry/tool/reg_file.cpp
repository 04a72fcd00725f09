/*
 * Registry files. Written as regedit writes them: UTF-16LE with a byte-order mark, CRLF
 * lines, one [key] section per key in enumeration order (a key before its subkeys), hex
 * data wrapped with '\' before column 80.
 *
 * Decisions:
 * - A REG_SZ is written as "text" only when that gives back its exact bytes (one NUL at the
 *   end, none inside, no line breaks); otherwise as hex(1). A REG_DWORD of other than
 *   4 bytes is written as hex(4). So import restores every value byte for byte.
 * - Import reads UTF-16LE with its byte-order mark, and UTF-8 (with or without one) for
 *   files written by hand. It understands [key], [-key], "name"=-, @, "text", dword:,
 *   hex: and hex(N):, and ';' comments; it stops at the first line it cannot read, keeping
 *   what was applied before.
 */
#include "platform/registry/tool/reg_file.h"

#include <cstdio>

#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"
#include "platform/text/hex_digit.h"
#include "platform/text/trim.h"
#include "platform/text/utf.h"

namespace regtool {

namespace {

// Must be the first non-blank line; import rejects a file without it.
constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00";
// Hex data lines are wrapped before this column by appendHex.
constexpr size_t kWrapColumn = 80;

// Only '\' and '"' are escaped, the two characters unquote treats specially: a"b becomes "a\"b".
std::u16string quoted(std::u16string_view text)
{
    std::u16string out = u"\"";
    for (char16_t c : text) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

/* The text of a REG_SZ whose bytes "text" reproduces exactly, or nullopt. */
std::optional<std::u16string> plainString(const Value &value)
{
    // The data must be whole UTF-16 units and hold at least the terminator, so a REG_SZ of 0 or 5
    // bytes goes to hex(1).
    if (value.type != REG_SZ || value.data.size() < 2 || value.data.size() % 2 != 0)
        return std::nullopt;
    std::u16string text = wideText(value.data.data(), value.data.size());
    // "ab" stored as 6 bytes ending in a NUL passes; stored as 4 bytes without one, it is rejected
    // here.
    if (text.back() != u'\0')
        return std::nullopt;
    text.pop_back();
    /* A NUL inside or a line break would not survive the quoted form. */
    if (text.find_first_of(std::u16string_view(u"\0\r\n", 3)) != std::u16string::npos)
        return std::nullopt;
    return text;
}

// Used for the snprintf results, which hold only ASCII.
std::u16string ascii(const char *text)
{
    return platform::toUtf16(text);
}

// line is taken by value and starts as the part already built, such as "name"=hex:. Each byte adds
// three characters ("xx,"; the last has no comma). Once the line reaches 77 characters it is
// closed with '\', so no line exceeds 80, and it continues on a line indented by two blanks. Each
// full continuation line therefore carries 25 bytes. With empty data, the prefix line is written
// alone.
void appendHex(std::u16string &out, std::u16string line, const std::vector<BYTE> &data)
{
    for (size_t i = 0; i < data.size(); ++i) {
        char token[4];
        std::snprintf(token, sizeof token, i + 1 < data.size() ? "%02x," : "%02x", data[i]);
        if (line.size() + 3 >= kWrapColumn) {
            out += line + u"\\\r\n";
            line = u"  ";
        }
        line += ascii(token);
    }
    out += line + u"\r\n";
}

void appendValue(std::u16string &out, const Value &value)
{
    // The empty name is the default value, written as @.
    std::u16string line = (value.name.empty() ? std::u16string(u"@") : quoted(value.name)) + u'=';
    if (const std::optional<std::u16string> text = plainString(value)) {
        out += line + quoted(*text) + u"\r\n";
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
        char number[16];
        // The cast keeps the top byte's shift unsigned. The four little-endian bytes print as
        // eight hex digits: {0x78, 0x56, 0x34, 0x12} gives dword:12345678.
        std::snprintf(number, sizeof number, "dword:%08x",
                      value.data[0] | value.data[1] << 8 | value.data[2] << 16
                          | static_cast<unsigned>(value.data[3]) << 24);
        out += line + ascii(number) + u"\r\n";
    } else {
        char prefix[24];
        // REG_BINARY uses plain hex:. Every other type, including a REG_SZ rejected by plainString
        // and an odd-sized REG_DWORD, uses hex(N) with N in hex; type 0x1234 gives hex(1234).
        if (value.type == REG_BINARY)
            std::snprintf(prefix, sizeof prefix, "hex:");
        else
            std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.type));
        appendHex(out, line + ascii(prefix), value.data);
    }
}

LSTATUS appendKey(std::u16string &out, const KeyName &name, HKEY key)
{
    std::vector<Value> values;
    std::vector<std::u16string> subkeys;
    // Both lists are read before anything is written, so a failing listing adds no section header.
    LSTATUS status = listValues(key, values);
    if (status == ERROR_SUCCESS)
        status = listSubkeys(key, subkeys);
    if (status != ERROR_SUCCESS)
        return status;
    out += u'[' + name.full() + u"]\r\n";
    for (const Value &value : values)
        appendValue(out, value);
    out += u"\r\n";
    // Depth-first: each subkey's whole tree follows before its next sibling. Each child handle is
    // released by its owner at the end of its iteration, so one handle per depth level stays open.
    for (const std::u16string &subkey : subkeys) {
        HKEY opened = nullptr;
        status = RegOpenKeyExW(key, subkey.c_str(), 0, KEY_READ, &opened);
        const platform::UniqueHkey child(opened);
        if (status == ERROR_SUCCESS)
            status = appendKey(out, name.child(subkey), child.get());
        // A failing open or nested export stops the whole export. Text already appended stays in
        // out, and exportKey then returns without using it.
        if (status != ERROR_SUCCESS)
            return status;
    }
    return ERROR_SUCCESS;
}

std::u16string decode(std::string_view bytes)
{
    // An FF FE byte-order mark means UTF-16LE. Anything else is read as UTF-8, after dropping an
    // EF BB BF mark if present.
    if (bytes.substr(0, 2) == "\xFF\xFE")
        return wideText(reinterpret_cast<const BYTE *>(bytes.data()) + 2, bytes.size() - 2);
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    return platform::toUtf16(bytes);
}

/* Reads a "quoted" string at the start of text; rest is what follows the closing quote. */
std::optional<std::u16string> unquote(std::u16string_view text, std::u16string_view &rest)
{
    if (text.empty() || text.front() != u'"')
        return std::nullopt;
    std::u16string out;
    // A '\' takes the next character literally. A '\' as the very last character is kept, and with
    // no closing quote the result is nullopt.
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == u'"') {
            rest = text.substr(i + 1);
            return out;
        }
        if (text[i] == u'\\' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return std::nullopt;
}

/* Reads a hexadecimal number of at most maxDigits digits that fills text. */
std::optional<uint32_t> hexNumber(std::u16string_view text, size_t maxDigits)
{
    // maxDigits bounds the value, 2 digits for a byte and 8 for a dword, so the shifts stay within
    // 32 bits; "1f" gives 31.
    if (text.empty() || text.size() > maxDigits)
        return std::nullopt;
    uint32_t number = 0;
    for (char16_t c : text) {
        const int digit = platform::hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        number = number << 4 | static_cast<uint32_t>(digit);
    }
    return number;
}

/* Reads comma-separated hex bytes. */
std::optional<std::vector<BYTE>> hexBytes(std::u16string_view text)
{
    std::vector<BYTE> bytes;
    text = platform::trimBlanks(text);
    // "01, 2,ff" gives {1, 2, 0xff}. Empty text gives no bytes, and a trailing comma ends the
    // loop, so "01," gives {1}.
    while (!text.empty()) {
        const size_t comma = text.find(u',');
        const std::optional<uint32_t> byte
            = hexNumber(platform::trimBlanks(text.substr(0, comma)), 2);
        if (!byte)
            return std::nullopt;
        bytes.push_back(static_cast<BYTE>(*byte));
        if (comma == std::u16string_view::npos)
            break;
        text = platform::trimBlanks(text.substr(comma + 1));
    }
    return bytes;
}

/* Applies one registry file, line by line. Owns the key of the section being read.
 * Single-threaded. */
class Importer
{
public:
    explicit Importer(std::u16string text);
    std::string run();

private:
    std::string fail(const std::string &what) const;
    std::string section(std::u16string_view line);
    std::string value(std::u16string_view line);

    // The file's lines; the zero-based index of the line being read, which value() also advances
    // over continuation lines; and the key of the current section, empty until the first section
    // opens one.
    std::vector<std::u16string> lines_;
    size_t number_ = 0;
    platform::UniqueHkey key_;
};

Importer::Importer(std::u16string text)
{
    // Splits on '\n' only. A '\r' before it stays at the end of the line, and text ending in '\n'
    // yields a last empty line.
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(u'\n', start);
        lines_.push_back(text.substr(start, end - start));
        if (end == std::u16string::npos)
            break;
        start = end + 1;
    }
}

std::string Importer::fail(const std::string &what) const
{
    // Error messages count lines from 1.
    return "line " + std::to_string(number_ + 1) + ": " + what;
}

std::string Importer::run()
{
    // Blank lines before the header are skipped; the first other line must equal kHeader after
    // trimming.
    while (number_ < lines_.size() && platform::trimBlanks(lines_[number_]).empty())
        ++number_;
    if (number_ == lines_.size() || platform::trimBlanks(lines_[number_]) != kHeader)
        return "not a registry file";
    for (++number_; number_ < lines_.size(); ++number_) {
        const std::u16string_view line = platform::trimBlanks(lines_[number_]);
        std::string error;
        if (line.empty() || line.front() == u';')
            continue;
        // An empty string means the line was applied. The first error ends the run, and changes
        // made by earlier lines stay.
        error = line.front() == u'[' ? section(line) : value(line);
        if (!error.empty())
            return error;
    }
    return {};
}

std::string Importer::section(std::u16string_view line)
{
    // The last ']' closes the name, so a key name containing ']' is kept whole.
    const size_t close = line.rfind(u']');
    if (close == std::u16string_view::npos)
        return fail("a key section without ']'");
    std::u16string_view name = line.substr(1, close - 1);
    // [-key] deletes the key and its whole tree.
    const bool remove = !name.empty() && name.front() == u'-';
    if (remove)
        name.remove_prefix(1);
    const std::optional<KeyName> key = parseKeyName(name);
    if (!key)
        return fail("an unknown root key");
    // The previous section's key is closed first, so values after a [-key] section have no key and
    // fail.
    key_.reset();
    if (remove) {
        // A root itself is never deleted, and a key that is already missing counts as deleted.
        const LSTATUS status = key->path.empty() ? ERROR_ACCESS_DENIED
                                                 : RegDeleteTreeW(key->root, key->path.c_str());
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? std::string()
                                                                         : fail(errorText(status));
    }
    HKEY opened = nullptr;
    // Missing keys along the path are created, so a section for a new key makes it.
    const LSTATUS status = RegCreateKeyExW(key->root, key->path.c_str(), 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &opened, nullptr);
    key_.reset(opened);
    return status == ERROR_SUCCESS ? std::string() : fail(errorText(status));
}

std::string Importer::value(std::u16string_view line)
{
    if (!key_)
        return fail("a value outside a key section");
    std::u16string name;
    std::u16string_view rest;
    // @ names the default value, kept as an empty name.
    if (line.front() == u'@') {
        rest = line.substr(1);
    } else if (std::optional<std::u16string> quotedName = unquote(line, rest)) {
        name = std::move(*quotedName);
    } else {
        return fail("a value name that is neither @ nor quoted");
    }
    rest = platform::trimBlanks(rest);
    if (rest.empty() || rest.front() != u'=')
        return fail("a value without '='");
    rest = platform::trimBlanks(rest.substr(1));

    // name=- deletes the value; a missing value is not an error.
    if (rest == u"-") {
        const LSTATUS status = RegDeleteValueW(key_.get(), name.c_str());
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? std::string()
                                                                         : fail(errorText(status));
    }
    DWORD type;
    std::vector<BYTE> data;
    std::u16string_view after;
    // Only a quoted string followed by blanks alone counts. The stored data gets one NUL, so "ab"
    // becomes six bytes, the form plainString writes back.
    if (std::optional<std::u16string> text = unquote(rest, after);
        text && platform::trimBlanks(after).empty()) {
        type = REG_SZ;
        data = wideBytes(*text + u'\0');
    } else if (rest.substr(0, 6) == u"dword:") {
        // Takes 1 to 8 digits, stored little-endian: dword:1 gives {1, 0, 0, 0}.
        const std::optional<uint32_t> number = hexNumber(rest.substr(6), 8);
        if (!number)
            return fail("a dword that is not 1 to 8 hex digits");
        type = REG_DWORD;
        data = {static_cast<BYTE>(*number), static_cast<BYTE>(*number >> 8),
                static_cast<BYTE>(*number >> 16), static_cast<BYTE>(*number >> 24)};
    } else if (rest.substr(0, 3) == u"hex") {
        const size_t colon = rest.find(u':');
        if (colon == std::u16string_view::npos)
            return fail("hex data without ':'");
        const std::u16string_view kind = rest.substr(3, colon - 3);
        type = REG_BINARY;
        // Plain hex: means REG_BINARY. hex(N): needs at least one digit between the parentheses;
        // hex(7): gives type 7.
        if (!kind.empty()) {
            const std::optional<uint32_t> number
                = kind.size() > 2 && kind.front() == u'(' && kind.back() == u')'
                ? hexNumber(kind.substr(1, kind.size() - 2), 8)
                : std::nullopt;
            if (!number)
                return fail("a hex(N) type that is not a hex number");
            type = *number;
        }
        std::u16string hex(rest.substr(colon + 1));
        // A trailing '\' joins the next line's trimmed text and moves number_ onto that line. The
        // run loop then resumes after the last continuation line, and errors report that line.
        while (!hex.empty() && hex.back() == u'\\' && number_ + 1 < lines_.size()) {
            hex.pop_back();
            hex += platform::trimBlanks(lines_[++number_]);
        }
        std::optional<std::vector<BYTE>> bytes = hexBytes(hex);
        if (!bytes)
            return fail("hex data that is not comma-separated bytes");
        data = std::move(*bytes);
    } else {
        return fail("value data of an unknown form");
    }
    const LSTATUS status = RegSetValueExW(key_.get(), name.c_str(), 0, type, data.data(),
                                          static_cast<DWORD>(data.size()));
    return status == ERROR_SUCCESS ? std::string() : fail(errorText(status));
}

} // namespace

LSTATUS exportKey(const KeyName &key, std::string &bytes)
{
    HKEY opened = nullptr;
    LSTATUS status = RegOpenKeyExW(key.root, key.path.c_str(), 0, KEY_READ, &opened);
    const platform::UniqueHkey owner(opened);
    // The header is followed by a blank line, as every section is.
    std::u16string text = std::u16string(kHeader) + u"\r\n\r\n";
    if (status == ERROR_SUCCESS)
        status = appendKey(text, key, owner.get());
    // On failure, bytes is left as it was.
    if (status != ERROR_SUCCESS)
        return status;
    // U+FEFF encoded little-endian becomes FF FE, the mark decode looks for on import.
    const std::vector<BYTE> encoded = wideBytes(u'\uFEFF' + text);
    bytes.assign(encoded.begin(), encoded.end());
    return ERROR_SUCCESS;
}

std::string importFile(std::string_view bytes)
{
    // Returns an empty string when the whole file was applied; otherwise the message for the first
    // line that failed.
    return Importer(decode(bytes)).run();
}

} // namespace regtool
