/*
 * reg: query, add, delete, export and import keys of the registry of the world that
 * SCANSTACK_ROOT names, in the manner of Windows' reg.exe.
 *
 * Decisions:
 * - Output is UTF-8 with LF line ends; errors go to stderr as "ERROR: ...". Exit code 0 on
 *   success, 1 on any failure or cancel.
 * - Switches are '/' or '-' and letters, in any case; other arguments are operands, so Linux
 *   paths ("/tmp/x.reg") can be named.
 * - Without /f (add, delete) or /y (export), reg asks on stdin before overwriting or deleting;
 *   any answer but y or yes, and the end of input, cancel.
 * - add: /t or /d without /v or /ve sets the default value. REG_MULTI_SZ data separates its
 *   strings by the two characters \0; REG_DWORD and REG_QWORD data are decimal or 0x hex;
 *   REG_BINARY and REG_NONE data are hex digits.
 * - query lists, after a blank line, the key, its values and a blank line, then the full
 *   names of its subkeys. With /s every key of the tree gets such a block instead; with /s
 *   and /v or /ve only the keys holding the value do, followed by the count of matches.
 */
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/registry/tool/reg_access.h"
#include "platform/registry/tool/reg_file.h"
#include "platform/registry/unique_hkey.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"

namespace regtool {

namespace {

// Printed by run for "REG /?", or for a command word followed only by "/?", and the program then
// exits 0. It is not printed on syntax errors, which only point the user here.
constexpr const char *kUsage
    = "REG QUERY KeyName [/v ValueName | /ve] [/s]\n"
      "REG ADD KeyName [/v ValueName | /ve] [/t Type] [/d Data] [/f]\n"
      "REG DELETE KeyName [/v ValueName | /ve | /va] [/f]\n"
      "REG EXPORT KeyName FileName [/y]\n"
      "REG IMPORT FileName\n"
      "\n"
      "  KeyName  ROOT[\\SubKey], ROOT being HKLM, HKCU, HKCR or HKU (or HKEY_LOCAL_MACHINE, ...)\n"
      "  Type     REG_SZ, REG_MULTI_SZ, REG_EXPAND_SZ, REG_DWORD, REG_QWORD, REG_BINARY, "
      "REG_NONE,\n"
      "           REG_DWORD_BIG_ENDIAN\n";

// One registry type, with the name reg prints for it and the name add accepts after /t.
struct TypeName {
    DWORD type;
    const char *name;
    // Whether add accepts this type after /t; entries marked false are still named by typeName
    // when query shows them.
    bool settable;
};

// The search table for typeName in both directions. Each type appears once, so the first match
// found is the only one.
const TypeName kTypes[] = {
    {REG_NONE, "REG_NONE", true},
    {REG_SZ, "REG_SZ", true},
    {REG_EXPAND_SZ, "REG_EXPAND_SZ", true},
    {REG_BINARY, "REG_BINARY", true},
    {REG_DWORD, "REG_DWORD", true},
    {REG_DWORD_BIG_ENDIAN, "REG_DWORD_BIG_ENDIAN", true},
    {REG_LINK, "REG_LINK", false},
    {REG_MULTI_SZ, "REG_MULTI_SZ", true},
    {REG_RESOURCE_LIST, "REG_RESOURCE_LIST", false},
    {REG_FULL_RESOURCE_DESCRIPTOR, "REG_FULL_RESOURCE_DESCRIPTOR", false},
    {REG_RESOURCE_REQUIREMENTS_LIST, "REG_RESOURCE_REQUIREMENTS_LIST", false},
    {REG_QWORD, "REG_QWORD", true},
};

/* The command line after the command word. */
struct Options {
    // Every argument that isSwitch rejects, in command-line order. That includes text such as "/?"
    // and "/tmp/x.reg".
    std::vector<std::u16string> operands;
    std::optional<std::u16string> value; /* /v name, or "" for /ve */
    bool allValues = false; /* /va */
    bool recursive = false; /* /s */
    bool force = false; /* /f, /y */
    std::optional<std::u16string> type; /* /t */
    std::optional<std::u16string> data; /* /d */
};

// Lets callers write std::string output from registry UTF-16 text, since std::cout and std::cerr
// here take narrow UTF-8.
std::string utf8(std::u16string_view text)
{
    return platform::toUtf8(text);
}

// Always answers exit code 1, so a command can end with "return fail(...)".
int fail(const std::string &message)
{
    std::cerr << "ERROR: " << message << "\n";
    return 1;
}

// Used for wrong operand counts, unknown or misplaced switches and unknown command words.
int invalidSyntax()
{
    std::cerr << "ERROR: Invalid syntax.\nType \"REG /?\" for usage.\n";
    return 1;
}

// Prints the success line and answers exit code 0. Query prints none of this and returns 0
// directly.
int done()
{
    std::cout << "The operation completed successfully.\n";
    return 0;
}

// Answers true only for "y" or "yes" in any ASCII case. The whole line is compared untrimmed, so "
// y" or "yes please" cancel.
bool confirm(const std::string &question)
{
    std::cout << question << std::flush;
    std::string answer;
    // At the end of stdin a newline is printed, so the cancel message that follows starts on its
    // own line.
    if (!std::getline(std::cin, answer)) {
        std::cout << "\n";
        return false;
    }
    const std::string lowered = platform::lowerAscii(answer);
    return lowered == "y" || lowered == "yes";
}

// Exit code 1, like any failure.
int cancelled()
{
    std::cout << "The operation was cancelled by the user.\n";
    return 1;
}

/* A switch is '/' or '-' and letters; "/tmp/file.reg" is an operand. */
bool isSwitch(const std::u16string &arg)
{
    // "-" alone and a bare "/" are too short and count as operands; "/?" fails the letters test
    // below.
    if (arg.size() < 2 || (arg[0] != u'/' && arg[0] != u'-'))
        return false;
    // Every character after the lead must be an ASCII letter, so "/v1" or "/tmp/x" are operands.
    return std::all_of(arg.begin() + 1, arg.end(), [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    });
}

/* Parses switches; allowed lists the switches the command takes, e.g. {"v", "ve", "s"}. */
std::optional<Options> parseOptions(const std::vector<std::u16string> &args,
                                    const std::vector<std::u16string_view> &allowed)
{
    // Operands and switches may come in any order; only the order among the operands is kept.
    Options options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::u16string &arg = args[i];
        if (!isSwitch(arg)) {
            options.operands.push_back(arg);
            continue;
        }
        // Switch names are matched in lower case, so "/VE" and "-ve" both mean /ve.
        const std::u16string name = platform::lowerAscii(std::u16string_view(arg).substr(1));
        // A switch the command does not take makes the whole command line invalid, not just that
        // switch.
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
            return std::nullopt;
        // The argument is the next element, taken verbatim even if it looks like a switch, so "/d
        // /x" sets data "/x".
        const bool takesArgument = name == u"v" || name == u"t" || name == u"d";
        // A /v, /t or /d at the very end has no argument and is a syntax error.
        if (takesArgument && i + 1 == args.size())
            return std::nullopt;
        // /v, /ve and /va exclude one another, and each may appear once. A repeated /t or /d is
        // allowed, and its last argument wins.
        if ((name == u"v" || name == u"ve" || name == u"va")
            && (options.value || options.allValues))
            return std::nullopt;
        // The ++i consumes the argument, so the loop skips it rather than treating it as an
        // operand.
        if (name == u"v")
            options.value = args[++i];
        else if (name == u"ve")
            options.value = u"";
        else if (name == u"va")
            options.allValues = true;
        else if (name == u"s")
            options.recursive = true;
        else if (name == u"f" || name == u"y")
            options.force = true;
        else if (name == u"t")
            options.type = args[++i];
        else if (name == u"d")
            options.data = args[++i];
    }
    return options;
}

// Answers the table name. A type not in kTypes is shown in lower-case hex, e.g. type 20 as "0x14".
std::string typeName(DWORD type)
{
    for (const TypeName &entry : kTypes)
        if (entry.type == type)
            return entry.name;
    char number[16];
    std::snprintf(number, sizeof number, "0x%x", static_cast<unsigned>(type));
    return number;
}

// The unnamed (empty-name) value is shown as "(Default)".
std::string displayName(const std::u16string &name)
{
    return name.empty() ? "(Default)" : utf8(name);
}

// Two upper-case hex digits per byte with no separators, e.g. {0x0A, 0xFF} gives "0AFF"; no data
// gives "".
std::string hexDump(const std::vector<BYTE> &data)
{
    std::string text;
    for (BYTE b : data) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}

// Reads from the last byte down, so the first byte ends up lowest, e.g. {0x01, 0x02, 0x03, 0x04}
// gives 0x04030201.
uint64_t littleEndian(const std::vector<BYTE> &data)
{
    uint64_t number = 0;
    for (size_t i = data.size(); i-- > 0;)
        number = number << 8 | data[i];
    return number;
}

// The text form query prints for a value's data. Any type or size it cannot show as text or number
// falls back to hexDump.
std::string displayData(const Value &value)
{
    // Computed for every type, though only the string cases use it.
    std::u16string text = wideText(value.data.data(), value.data.size());
    char number[24];
    switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        // Only the text up to the first NUL is shown, whatever follows in the data.
        return utf8(text.substr(0, text.find(u'\0')));
    case REG_MULTI_SZ: {
        // Trailing terminators are dropped first, so "a\0b\0\0" is shown as a\0b rather than
        // ending in \0\0.
        while (!text.empty() && text.back() == u'\0')
            text.pop_back();
        std::u16string shown;
        for (char16_t c : text) {
            if (c == u'\0')
                shown += u"\\0";
            else
                shown += c;
        }
        return utf8(shown);
    }
    case REG_DWORD:
    case REG_QWORD:
        // A DWORD that is not 4 bytes or a QWORD that is not 8 bytes falls through to the hex
        // dump.
        if (value.data.size() != (value.type == REG_DWORD ? 4u : 8u))
            break;
        std::snprintf(number, sizeof number, "0x%llx",
                      static_cast<unsigned long long>(littleEndian(value.data)));
        return number;
    case REG_DWORD_BIG_ENDIAN:
        if (value.data.size() != 4)
            break;
        // The bytes are assembled most significant first, so {0x00, 0x00, 0x01, 0x02} shows as
        // 0x102.
        std::snprintf(number, sizeof number, "0x%x",
                      static_cast<unsigned>(value.data[0] << 24 | value.data[1] << 16
                                            | value.data[2] << 8 | value.data[3]));
        return number;
    default:
        break;
    }
    return hexDump(value.data);
}

// Prints one query block: the key's full name, each value indented four spaces as name, type and
// data separated by four spaces, then a blank line.
void printBlock(const KeyName &key, const std::vector<Value> &values)
{
    std::cout << utf8(key.full()) << "\n";
    for (const Value &value : values)
        std::cout << "    " << displayName(value.name) << "    " << typeName(value.type) << "    "
                  << displayData(value) << "\n";
    std::cout << "\n";
}

/* The value of that name (in any case), with the name as stored. */
std::optional<Value> findValue(HKEY key, const std::u16string &name)
{
    // A failed listing is treated like an absent value, so callers report it as not found.
    std::vector<Value> values;
    if (listValues(key, values) == ERROR_SUCCESS)
        for (Value &value : values)
            if (platform::equalsNoCase(std::u16string_view(value.name), std::u16string_view(name)))
                return std::move(value);
    return std::nullopt;
}

/* Calls visit for key and each key below it, a key before its subkeys. */
LSTATUS walk(const KeyName &name, HKEY key,
             const std::function<LSTATUS(const KeyName &, HKEY)> &visit)
{
    // The visitor runs before the subkeys are listed, giving the pre-order the callers' output
    // relies on.
    LSTATUS status = visit(name, key);
    std::vector<std::u16string> subkeys;
    if (status == ERROR_SUCCESS)
        status = listSubkeys(key, subkeys);
    // The first error from the visitor, a listing or an open ends the whole walk, and that status
    // is returned up through every level.
    for (size_t i = 0; status == ERROR_SUCCESS && i < subkeys.size(); ++i) {
        HKEY opened = nullptr;
        // Subkeys are opened read-only and relative to their parent, so the walk needs only read
        // access below the starting key.
        status = RegOpenKeyExW(key, subkeys[i].c_str(), 0, KEY_READ, &opened);
        // Scoped to one iteration, so each child handle is closed before the next sibling opens.
        // At most one handle per tree level stays open.
        const platform::UniqueHkey child(opened);
        if (status == ERROR_SUCCESS)
            status = walk(name.child(subkeys[i]), child.get(), visit);
    }
    return status;
}

// The count must match exactly before operands[0] is read. The first operand is always the key
// name, and nullopt here means a bad count or a name parseKeyName rejects.
std::optional<KeyName> keyOperand(const Options &options, size_t operands)
{
    if (options.operands.size() != operands)
        return std::nullopt;
    return parseKeyName(options.operands[0]);
}

// The error goes to status and any handle obtained goes to the owner. Callers must check status
// before using the key.
platform::UniqueHkey openKey(const KeyName &key, LSTATUS &status)
{
    HKEY opened = nullptr;
    status = RegOpenKeyExW(key.root, key.path.c_str(), 0, KEY_ALL_ACCESS, &opened);
    return platform::UniqueHkey(opened);
}

// Handles four cases: one value, a whole key, a recursive listing, or a recursive search for one
// value.
int queryCommand(const Options &options)
{
    const std::optional<KeyName> name = keyOperand(options, 1);
    if (!name)
        return invalidSyntax();
    LSTATUS status;
    const platform::UniqueHkey key = openKey(*name, status);
    if (status != ERROR_SUCCESS)
        return fail(errorText(status));

    // Every successful query output starts with a blank line.
    std::cout << "\n";
    // Without /s, a /v or /ve query prints only the key line and that value's line, with the name
    // as stored.
    if (options.value && !options.recursive) {
        const std::optional<Value> value = findValue(key.get(), *options.value);
        if (!value)
            return fail(errorText(ERROR_FILE_NOT_FOUND));
        printBlock(*name, {*value});
        return 0;
    }
    // Both listings must succeed before anything but the leading blank line is printed, so an
    // error never leaves a half-printed block.
    if (!options.recursive) {
        std::vector<Value> values;
        std::vector<std::u16string> subkeys;
        status = listValues(key.get(), values);
        if (status == ERROR_SUCCESS)
            status = listSubkeys(key.get(), subkeys);
        if (status != ERROR_SUCCESS)
            return fail(errorText(status));
        printBlock(*name, values);
        for (const std::u16string &subkey : subkeys)
            std::cout << utf8(name->child(subkey).full()) << "\n";
        return 0;
    }
    // Counts only the keys holding the searched value; it is used only when /v or /ve is given.
    size_t matches = 0;
    status = walk(*name, key.get(), [&](const KeyName &at, HKEY opened) -> LSTATUS {
        // Without a value name, a key whose values cannot be listed stops the walk with that
        // error.
        if (!options.value) {
            std::vector<Value> values;
            const LSTATUS listed = listValues(opened, values);
            if (listed == ERROR_SUCCESS)
                printBlock(at, values);
            return listed;
        }
        // With a value name, keys without it are skipped silently.
        if (const std::optional<Value> value = findValue(opened, *options.value)) {
            printBlock(at, {*value});
            ++matches;
        }
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS)
        return fail(errorText(status));
    // A recursive search with no match at all fails as not found, after any output already
    // printed.
    if (options.value) {
        if (matches == 0)
            return fail(errorText(ERROR_FILE_NOT_FOUND));
        std::cout << "End of search: " << matches << " match(es) found.\n";
    }
    return 0;
}

// Parses decimal or "0x"/"0X" hex into the range 0 to max. Empty text means 0; "0x" alone, signs,
// spaces or trailing junk are rejected.
std::optional<uint64_t> parseNumber(const std::u16string &text, uint64_t max)
{
    std::string narrow = utf8(text);
    int base = 10;
    // Requires more than the prefix. "0x" alone therefore stays decimal text and fails at its "x".
    if (narrow.size() > 2 && narrow[0] == '0' && (narrow[1] == 'x' || narrow[1] == 'X')) {
        narrow.erase(0, 2);
        base = 16;
    }
    if (narrow.empty())
        return text.empty() ? std::optional<uint64_t>(0) : std::nullopt;
    uint64_t number = 0;
    const auto [end, error]
        = std::from_chars(narrow.data(), narrow.data() + narrow.size(), number, base);
    // The whole string must be consumed. Anything past max, or past uint64_t, is rejected, e.g.
    // "0x100000000" for a REG_DWORD.
    if (error != std::errc() || end != narrow.data() + narrow.size() || number > max)
        return std::nullopt;
    return number;
}

/* The bytes add stores for data given as text. */
std::optional<std::vector<BYTE>> encodeData(DWORD type, const std::u16string &text)
{
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        // UTF-16 text plus one terminator, e.g. "ab" is stored as six bytes.
        return wideBytes(text + u'\0');
    // Splits at each literal two-character \0. Each piece gets its own terminator and the list
    // ends with one more, so "a\0b" becomes a, b and an empty terminator. Empty data gives two
    // NULs.
    case REG_MULTI_SZ: {
        std::u16string strings;
        for (size_t start = 0;;) {
            const size_t separator = text.find(u"\\0", start);
            strings += text.substr(start, separator - start) + u'\0';
            if (separator == std::u16string::npos)
                break;
            start = separator + 2;
        }
        return wideBytes(strings + u'\0');
    }
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
    case REG_QWORD: {
        // REG_DWORD_BIG_ENDIAN is four bytes, like REG_DWORD; only REG_QWORD takes eight.
        const size_t size = type == REG_QWORD ? 8 : 4;
        const std::optional<uint64_t> number
            = parseNumber(text, size == 8 ? UINT64_MAX : UINT32_MAX);
        if (!number)
            return std::nullopt;
        std::vector<BYTE> bytes;
        // Least significant byte first, e.g. 0x1234 as a REG_DWORD becomes {0x34, 0x12, 0x00,
        // 0x00}.
        for (size_t i = 0; i < size; ++i)
            bytes.push_back(static_cast<BYTE>(*number >> (8 * i)));
        // Reversing the little-endian bytes gives the big-endian order, e.g. {0x00, 0x00, 0x12,
        // 0x34}.
        if (type == REG_DWORD_BIG_ENDIAN)
            std::reverse(bytes.begin(), bytes.end());
        return bytes;
    }
    // REG_BINARY and REG_NONE, the only other types add accepts: pairs of hex digits in either
    // case, e.g. "0aFF" becomes {0x0A, 0xFF}. Empty data gives no bytes.
    default: {
        if (text.size() % 2 != 0)
            return std::nullopt;
        std::vector<BYTE> bytes;
        for (size_t i = 0; i < text.size(); i += 2) {
            // Each pair is parsed as hex with an upper bound of one byte; a non-hex character in
            // the pair rejects the whole data.
            const std::optional<uint64_t> byte = parseNumber(u"0x" + text.substr(i, 2), 0xFF);
            if (!byte)
                return std::nullopt;
            bytes.push_back(static_cast<BYTE>(*byte));
        }
        return bytes;
    }
    }
}

// Creates the key and its missing parents, then sets one value if a value, type or data was named.
// Without any of them, only the key is created.
int addCommand(const Options &options)
{
    const std::optional<KeyName> name = keyOperand(options, 1);
    if (!name)
        return invalidSyntax();
    // Without /t, data is stored as REG_SZ.
    DWORD type = REG_SZ;
    if (options.type) {
        const auto found
            = std::find_if(std::begin(kTypes), std::end(kTypes), [&](const TypeName &entry) {
                  // Only settable types match, in any ASCII case; REG_LINK and the resource types
                  // are rejected as invalid.
                  return entry.settable
                      && platform::equalsNoCase(std::u16string_view(*options.type),
                                                std::u16string_view(platform::toUtf16(entry.name)));
              });
        if (found == std::end(kTypes))
            return fail("Invalid type " + utf8(*options.type) + ".");
        type = found->type;
    }
    // The data is checked before the key is created, so invalid data leaves the registry
    // unchanged. A missing /d encodes the empty text.
    const std::optional<std::vector<BYTE>> data = encodeData(type, options.data.value_or(u""));
    if (!data)
        return fail("Invalid data for " + typeName(type) + ".");

    HKEY created = nullptr;
    LSTATUS status = RegCreateKeyExW(name->root, name->path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                     nullptr, &created, nullptr);
    const platform::UniqueHkey key(created);
    if (status != ERROR_SUCCESS)
        return fail(errorText(status));
    std::optional<std::u16string> value = options.value;
    // /t or /d alone target the default value, as kept in the header notes.
    if (!value && (options.type || options.data))
        value = u"";
    if (value) {
        // The question is asked only when the value already exists, matched in any case. A new
        // value is always written without asking.
        if (!options.force && findValue(key.get(), *value)
            && !confirm("Value " + displayName(*value) + " exists, overwrite(Yes/No)? "))
            return cancelled();
        status = RegSetValueExW(key.get(), value->c_str(), 0, type, data->data(),
                                static_cast<DWORD>(data->size()));
        if (status != ERROR_SUCCESS)
            return fail(errorText(status));
    }
    return done();
}

// Deletes one value, every value of the key, or the key with its whole tree, in that order of
// precedence.
int deleteCommand(const Options &options)
{
    const std::optional<KeyName> name = keyOperand(options, 1);
    if (!name)
        return invalidSyntax();
    LSTATUS status;
    const platform::UniqueHkey key = openKey(*name, status);
    if (status != ERROR_SUCCESS)
        return fail(errorText(status));

    // The value must exist (in any case) before the user is asked, so a missing value fails
    // without a question.
    if (options.value) {
        if (!findValue(key.get(), *options.value))
            return fail(errorText(ERROR_FILE_NOT_FOUND));
        if (!options.force
            && !confirm("Delete the registry value " + displayName(*options.value) + " (Yes/No)? "))
            return cancelled();
        status = RegDeleteValueW(key.get(), options.value->c_str());
    } else if (options.allValues) {
        if (!options.force
            && !confirm("Delete all values under the registry key " + utf8(name->full())
                        + " (Yes/No)? "))
            return cancelled();
        // Values are listed only after the user agrees. Deletion stops at the first failing value
        // and leaves the rest.
        std::vector<Value> values;
        status = listValues(key.get(), values);
        for (size_t i = 0; status == ERROR_SUCCESS && i < values.size(); ++i)
            status = RegDeleteValueW(key.get(), values[i].name.c_str());
    } else {
        // A bare root such as HKLM has no path and is refused before any question.
        if (name->path.empty())
            return fail(errorText(ERROR_ACCESS_DENIED));
        if (!options.force
            && !confirm("Permanently delete the registry key " + utf8(name->full())
                        + " (Yes/No)? "))
            return cancelled();
        // Deletes the key and everything below it, addressed from the root rather than the opened
        // handle.
        status = RegDeleteTreeW(name->root, name->path.c_str());
    }
    return status == ERROR_SUCCESS ? done() : fail(errorText(status));
}

// Builds the whole file in memory first. A registry error therefore leaves any existing file
// untouched and asks no question.
int exportCommand(const Options &options)
{
    const std::optional<KeyName> name = keyOperand(options, 2);
    if (!name)
        return invalidSyntax();
    std::string bytes;
    const LSTATUS status = exportKey(*name, bytes);
    if (status != ERROR_SUCCESS)
        return fail(errorText(status));
    const std::string file = utf8(options.operands[1]);
    // A file that can be opened for reading counts as existing and triggers the question unless /y
    // was given.
    if (!options.force && std::ifstream(file)
        && !confirm("File " + file + " already exists. Overwrite (Yes/No)? "))
        return cancelled();
    // Truncates any earlier contents. Write or flush failure is reported, but a partly written
    // file is left in place.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush())
        return fail("Cannot write " + file + ".");
    return done();
}

int importCommand(const Options &options)
{
    if (options.operands.size() != 1)
        return invalidSyntax();
    const std::string file = utf8(options.operands[0]);
    // The file is read whole and in binary, so importFile sees the exact bytes, including any
    // byte-order mark.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return fail("Cannot open " + file + ".");
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Changes made before an error are not undone. The message names the file and then the text
    // importFile returned.
    const std::string error = importFile(bytes);
    return error.empty() ? done() : fail(file + ", " + error + ".");
}

// The first argument is the command word, in any ASCII case; the rest go to that command's option
// parser.
int run(const std::vector<std::u16string> &args)
{
    if (args.empty())
        return invalidSyntax();
    const std::u16string command = platform::lowerAscii(args[0]);
    const std::vector<std::u16string> rest(args.begin() + 1, args.end());
    // "/?" works as the command word or as the only argument after one, even an unknown one.
    if (command == u"/?" || (rest.size() == 1 && rest[0] == u"/?")) {
        std::cout << kUsage;
        return 0;
    }
    // Ties each command word to the switches it accepts and to the function that runs it.
    struct Command {
        std::u16string_view name;
        std::vector<std::u16string_view> switches;
        int (*run)(const Options &);
    };
    const Command commands[] = {
        {u"query", {u"v", u"ve", u"s"}, queryCommand},
        {u"add", {u"v", u"ve", u"t", u"d", u"f"}, addCommand},
        {u"delete", {u"v", u"ve", u"va", u"f"}, deleteCommand},
        {u"export", {u"y"}, exportCommand},
        {u"import", {}, importCommand},
    };
    for (const Command &entry : commands) {
        if (command != entry.name)
            continue;
        const std::optional<Options> options = parseOptions(rest, entry.switches);
        // A switch outside the command's list, or a misused one, stops the command before it
        // touches the registry.
        return options ? entry.run(*options) : invalidSyntax();
    }
    // Reached for any unknown command word.
    return invalidSyntax();
}

} // namespace

} // namespace regtool

int main(int argc, char **argv)
{
    std::vector<std::u16string> args;
    // argv[0] is skipped, so args[0] is the command word, and each argument is converted from
    // UTF-8 to UTF-16 for the registry calls.
    for (int i = 1; i < argc; ++i)
        args.push_back(platform::toUtf16(argv[i]));
    return regtool::run(args);
}
