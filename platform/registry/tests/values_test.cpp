/*
 * Value types, sizes and byte rules: what RegQueryValueExW and RegEnumValueW give back,
 * what RegGetValueW adds, and the argument rules of value names and data.
 */
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/registry/tests/registry_test_util.h"

using namespace registry_test;

namespace {

// Each test gets SOFTWARE\Values under HKEY_LOCAL_MACHINE. createKey opens it with full access
// before the test body runs, and its owner closes it when the fixture is destroyed.
class RegistryValues : public testing::Test
{
protected:
    platform::UniqueHkey key_ = createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Values");
};

struct StoredCase {
    const char *label;
    DWORD type;
    Bytes data;
};

// Data is stored as given, with no check against the type. A REG_SZ without terminator, a REG_SZ
// of odd length, a 2-byte REG_DWORD and an unregistered type number are all expected back
// unchanged.
const StoredCase kStoredCases[] = {
    {"REG_NONE", REG_NONE, {1, 2, 3}},
    {"REG_SZ terminated", REG_SZ, stringValue(u"text")},
    {"REG_SZ without terminator", REG_SZ, bytesOf(u"text")},
    {"REG_SZ of odd length", REG_SZ, {'a', 0, 'b'}},
    {"REG_SZ empty", REG_SZ, {}},
    {"REG_EXPAND_SZ", REG_EXPAND_SZ, stringValue(u"%PATH%")},
    {"REG_BINARY", REG_BINARY, {0, 0xFF, 0x10, 0}},
    {"REG_BINARY empty", REG_BINARY, {}},
    {"REG_DWORD", REG_DWORD, dwordValue(0x12345678)},
    {"REG_DWORD of 2 bytes", REG_DWORD, {1, 2}},
    {"REG_DWORD_BIG_ENDIAN", REG_DWORD_BIG_ENDIAN, {0x12, 0x34, 0x56, 0x78}},
    {"REG_MULTI_SZ", REG_MULTI_SZ, bytesOf(std::u16string_view(u"one\0two\0\0", 9))},
    {"REG_QWORD", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
    {"unknown type", 0x1234, {9}},
};

} // namespace

TEST_F(RegistryValues, EveryTypeGivesBackItsExactBytes)
{
    // Every case writes the same name "v", so each round replaces the value left by the case
    // before it.
    for (const StoredCase &c : kStoredCases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(setValue(key_.get(), u"v", c.type, c.data), ERROR_SUCCESS);

        DWORD type = 0;
        // A null data pointer asks for the size only, and size must come back as the stored byte
        // count.
        DWORD size = 0;
        ASSERT_EQ(RegQueryValueExW(key_.get(), u"v", nullptr, &type, nullptr, &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.data.size());

        // Four spare bytes filled with 0xCC act as a sentinel: the byte at index size must still
        // be 0xCC after the read.
        Bytes buffer(c.data.size() + 4, 0xCC);
        size = static_cast<DWORD>(buffer.size());
        ASSERT_EQ(RegQueryValueExW(key_.get(), u"v", nullptr, &type, buffer.data(), &size),
                  ERROR_SUCCESS);
        ASSERT_EQ(size, c.data.size());
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + size), c.data);
        EXPECT_EQ(buffer[size], 0xCC) << "nothing is written past the data";

        // An empty value has no smaller buffer to try, and c.data.size() - 1 would wrap around.
        if (!c.data.empty()) {
            // One byte short: the call must fail with ERROR_MORE_DATA yet still report the full
            // size and the type. For a 4-byte REG_DWORD, a capacity of 3 gives back a size of 4.
            size = static_cast<DWORD>(c.data.size() - 1);
            type = 0;
            EXPECT_EQ(RegQueryValueExW(key_.get(), u"v", nullptr, &type, buffer.data(), &size),
                      ERROR_MORE_DATA);
            EXPECT_EQ(size, c.data.size());
            EXPECT_EQ(type, c.type);
        }

        // Index 0 is expected to be "v", the only name this test writes; eight characters are
        // enough for it.
        WCHAR name[8];
        DWORD chars = 8;
        size = static_cast<DWORD>(buffer.size());
        ASSERT_EQ(RegEnumValueW(key_.get(), 0, name, &chars, nullptr, &type, buffer.data(), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(std::u16string(name, chars), u"v");
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + size), c.data);
    }
}

TEST_F(RegistryValues, QueriesWithoutBuffers)
{
    ASSERT_EQ(setValue(key_.get(), u"v", REG_DWORD, dwordValue(7)), ERROR_SUCCESS);
    // With every output null, the call only tells whether the value exists.
    EXPECT_EQ(RegQueryValueExW(key_.get(), u"v", nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key_.get(), u"missing", nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);

    WCHAR name[4];
    DWORD chars = 4;
    DWORD type = 0;
    // The 99 is overwritten: even with a null data buffer, RegEnumValueW reports the 4 bytes the
    // value needs.
    DWORD size = 99;
    EXPECT_EQ(RegEnumValueW(key_.get(), 0, name, &chars, nullptr, &type, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);

    // chars is reset because the previous call replaced it with the name length.
    chars = 4;
    Bytes small(2);
    size = 2;
    EXPECT_EQ(RegEnumValueW(key_.get(), 0, name, &chars, nullptr, &type, small.data(), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
}

TEST_F(RegistryValues, DefaultValueIsNullOrEmptyName)
{
    // A null name and an empty name both mean the key's default value, so either spelling reads
    // what the other wrote.
    EXPECT_EQ(queryValue(key_.get(), nullptr).status, ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(setValue(key_.get(), nullptr, REG_SZ, stringValue(u"unnamed")), ERROR_SUCCESS);
    EXPECT_EQ(queryValue(key_.get(), u"").data, stringValue(u"unnamed"));
    ASSERT_EQ(setValue(key_.get(), u"", REG_SZ, stringValue(u"again")), ERROR_SUCCESS);
    EXPECT_EQ(queryValue(key_.get(), nullptr).data, stringValue(u"again"));
    // The default value enumerates under the empty name, and only once despite the two writes.
    EXPECT_EQ(valueNames(key_.get()), std::vector<std::u16string> {u""});
    EXPECT_EQ(RegDeleteValueW(key_.get(), nullptr), ERROR_SUCCESS);
    // The null-name delete already removed the one default value, so the empty-name delete finds
    // nothing.
    EXPECT_EQ(RegDeleteValueW(key_.get(), u""), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryValues, NamesIgnoreCaseAndKeepTheirFirstSpelling)
{
    ASSERT_EQ(setValue(key_.get(), u"MixedCase", REG_DWORD, dwordValue(1)), ERROR_SUCCESS);
    // The second write matches the first name case-insensitively. It replaces type and data, but
    // the stored spelling stays the first one.
    ASSERT_EQ(setValue(key_.get(), u"MIXEDCASE", REG_SZ, stringValue(u"new")), ERROR_SUCCESS);
    const Stored stored = queryValue(key_.get(), u"mixedcase");
    EXPECT_EQ(stored.type, REG_SZ);
    EXPECT_EQ(stored.data, stringValue(u"new"));
    EXPECT_EQ(valueNames(key_.get()), std::vector<std::u16string> {u"MixedCase"});

    /* Only ASCII letters fold. */
    ASSERT_EQ(setValue(key_.get(), u"\u00e9t\u00e9", REG_DWORD, dwordValue(2)), ERROR_SUCCESS);
    // U+00C9 is the capital of U+00E9 yet does not match it. The next query matches because only
    // its ASCII T differs in case.
    EXPECT_EQ(queryValue(key_.get(), u"\u00c9T\u00c9").status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(queryValue(key_.get(), u"\u00e9T\u00e9").status, ERROR_SUCCESS);
}

TEST_F(RegistryValues, NameLengthAndDataArguments)
{
    // 16383 characters is the longest accepted name; one more gives ERROR_INVALID_PARAMETER.
    const std::u16string longest(16383, u'n');
    EXPECT_EQ(setValue(key_.get(), longest.c_str(), REG_DWORD, dwordValue(1)), ERROR_SUCCESS);
    EXPECT_EQ(queryValue(key_.get(), longest.c_str()).status, ERROR_SUCCESS);
    const std::u16string tooLong(16384, u'n');
    EXPECT_EQ(setValue(key_.get(), tooLong.c_str(), REG_DWORD, dwordValue(1)),
              ERROR_INVALID_PARAMETER);

    DWORD maxName = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key_.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, &maxName, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // RegQueryInfoKeyW reports the longest value name without its NUL, here the 16383-character
    // one.
    EXPECT_EQ(maxName, 16383u);

    // A null data pointer is rejected with ERROR_NOACCESS when a size is given. With a size of 0
    // it is accepted and stores an empty value.
    EXPECT_EQ(RegSetValueExW(key_.get(), u"null", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
    EXPECT_EQ(RegSetValueExW(key_.get(), u"null", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    EXPECT_EQ(queryValue(key_.get(), u"null").data, Bytes {});
}

namespace {

// One RegGetValueW expectation: the stored type and bytes, the flags passed, the expected status
// and, on success, the type and bytes returned.
struct GetCase {
    const char *label;
    DWORD type;
    Bytes stored;
    DWORD flags;
    LSTATUS status;
    DWORD gotType;
    Bytes got;
};

// RegGetValueW adds what the raw bytes lack. String types gain a NUL, and REG_MULTI_SZ gains two.
// REG_EXPAND_SZ is expanded and reported as REG_SZ unless RRF_NOEXPAND is set. The RRF_RT bits
// filter types, and dword data is checked for size. For example, "ab" stored without a terminator
// comes back as six bytes ending in a NUL.
const GetCase kGetCases[] = {
    {"terminated string", REG_SZ, stringValue(u"ab"), RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ,
     stringValue(u"ab")},
    {"string without terminator", REG_SZ, bytesOf(u"ab"), RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ,
     stringValue(u"ab")},
    {"empty string", REG_SZ, {}, RRF_RT_ANY, ERROR_SUCCESS, REG_SZ, stringValue(u"")},
    {"string of odd length",
     REG_SZ,
     {'a', 0, 'b'},
     RRF_RT_REG_SZ,
     ERROR_SUCCESS,
     REG_SZ,
     stringValue(u"ab")},
    {"multi-string ending in one NUL", REG_MULTI_SZ, stringValue(u"a"), RRF_RT_REG_MULTI_SZ,
     ERROR_SUCCESS, REG_MULTI_SZ, bytesOf(std::u16string_view(u"a\0\0", 3))},
    {"multi-string without NUL", REG_MULTI_SZ, bytesOf(std::u16string_view(u"a\0b", 3)),
     RRF_RT_REG_MULTI_SZ, ERROR_SUCCESS, REG_MULTI_SZ,
     bytesOf(std::u16string_view(u"a\0b\0\0", 5))},
    {"empty multi-string",
     REG_MULTI_SZ,
     {},
     RRF_RT_REG_MULTI_SZ,
     ERROR_SUCCESS,
     REG_MULTI_SZ,
     bytesOf(std::u16string_view(u"\0\0", 2))},
    {"complete multi-string", REG_MULTI_SZ, bytesOf(std::u16string_view(u"a\0\0", 3)), RRF_RT_ANY,
     ERROR_SUCCESS, REG_MULTI_SZ, bytesOf(std::u16string_view(u"a\0\0", 3))},
    {"expandable string, expanded", REG_EXPAND_SZ, bytesOf(u"%REGTEST_DIR%\\x"), RRF_RT_REG_SZ,
     ERROR_SUCCESS, REG_SZ, stringValue(u"/opt/t\\x")},
    {"expandable string, unknown name", REG_EXPAND_SZ, stringValue(u"%REGTEST_NONE%"), RRF_RT_ANY,
     ERROR_SUCCESS, REG_SZ, stringValue(u"%REGTEST_NONE%")},
    {"expandable string, not expanded", REG_EXPAND_SZ, bytesOf(u"%REGTEST_DIR%"),
     RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, ERROR_SUCCESS, REG_EXPAND_SZ,
     stringValue(u"%REGTEST_DIR%")},
    {"expandable string asked as REG_SZ without expansion",
     REG_EXPAND_SZ,
     stringValue(u"x"),
     RRF_RT_REG_SZ | RRF_NOEXPAND,
     ERROR_UNSUPPORTED_TYPE,
     0,
     {}},
    {"REG_EXPAND_SZ restriction without RRF_NOEXPAND",
     REG_EXPAND_SZ,
     stringValue(u"x"),
     RRF_RT_REG_EXPAND_SZ,
     ERROR_INVALID_PARAMETER,
     0,
     {}},
    {"no type restriction",
     REG_SZ,
     stringValue(u"x"),
     RRF_NOEXPAND,
     ERROR_INVALID_PARAMETER,
     0,
     {}},
    {"both views",
     REG_SZ,
     stringValue(u"x"),
     RRF_RT_ANY | RRF_SUBKEY_WOW6432KEY | RRF_SUBKEY_WOW6464KEY,
     ERROR_INVALID_PARAMETER,
     0,
     {}},
    {"string asked as number",
     REG_SZ,
     stringValue(u"1"),
     RRF_RT_DWORD,
     ERROR_UNSUPPORTED_TYPE,
     0,
     {}},
    {"dword", REG_DWORD, dwordValue(5), RRF_RT_DWORD, ERROR_SUCCESS, REG_DWORD, dwordValue(5)},
    {"dword of 2 bytes", REG_DWORD, {1, 2}, RRF_RT_ANY, ERROR_DATATYPE_MISMATCH, 0, {}},
    {"4-byte binary as dword",
     REG_BINARY,
     {1, 2, 3, 4},
     RRF_RT_DWORD,
     ERROR_SUCCESS,
     REG_BINARY,
     {1, 2, 3, 4}},
    {"3-byte binary as dword", REG_BINARY, {1, 2, 3}, RRF_RT_DWORD, ERROR_DATATYPE_MISMATCH, 0, {}},
    {"binary as binary",
     REG_BINARY,
     {1, 2, 3},
     RRF_RT_REG_BINARY,
     ERROR_SUCCESS,
     REG_BINARY,
     {1, 2, 3}},
    {"qword", REG_QWORD, Bytes(8, 7), RRF_RT_QWORD, ERROR_SUCCESS, REG_QWORD, Bytes(8, 7)},
    {"big-endian dword admitted by any only",
     REG_DWORD_BIG_ENDIAN,
     {0, 0, 0, 1},
     RRF_RT_DWORD,
     ERROR_UNSUPPORTED_TYPE,
     0,
     {}},
    {"big-endian dword",
     REG_DWORD_BIG_ENDIAN,
     {0, 0, 0, 1},
     RRF_RT_ANY,
     ERROR_SUCCESS,
     REG_DWORD_BIG_ENDIAN,
     {0, 0, 0, 1}},
};

} // namespace

TEST_F(RegistryValues, GetValueTerminatesExpandsAndRestricts)
{
    // Sets the variable the expansion cases refer to; the expected "/opt/t\x" comes from it.
    setenv("REGTEST_DIR", "/opt/t", 1);
    for (const GetCase &c : kGetCases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(setValue(key_.get(), u"v", c.type, c.stored), ERROR_SUCCESS);

        DWORD type = 0;
        DWORD size = 0;
        // The size-only call must already report the size of the converted result, terminator or
        // expansion included, not the size of the stored bytes.
        EXPECT_EQ(RegGetValueW(key_.get(), nullptr, u"v", c.flags, &type, nullptr, &size),
                  c.status);
        // Failing cases end after the status check.
        if (c.status != ERROR_SUCCESS)
            continue;
        EXPECT_EQ(size, c.got.size());
        EXPECT_EQ(type, c.gotType);

        // 64 bytes hold every expected result in the table.
        Bytes buffer(64, 0xCC);
        size = static_cast<DWORD>(buffer.size());
        ASSERT_EQ(RegGetValueW(key_.get(), nullptr, u"v", c.flags, &type, buffer.data(), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + size), c.got);

        // Every success case expects at least two bytes, so got.size() - 1 is a real capacity one
        // byte short and never a wrapped value.
        size = static_cast<DWORD>(c.got.size() - 1);
        EXPECT_EQ(RegGetValueW(key_.get(), nullptr, u"v", c.flags, &type, buffer.data(), &size),
                  ERROR_MORE_DATA);
        EXPECT_EQ(size, c.got.size());
    }
    unsetenv("REGTEST_DIR");
}

TEST_F(RegistryValues, GetValueReadsSubkeysAndZeroesOnFailure)
{
    // Creates both levels at once. The lookup below spells them in other cases to show that subkey
    // paths match case-insensitively.
    const platform::UniqueHkey sub = createKey(key_.get(), u"Sub\\Deeper");
    ASSERT_EQ(setValue(sub.get(), u"n", REG_DWORD, dwordValue(9)), ERROR_SUCCESS);

    DWORD number = 0;
    DWORD size = sizeof number;
    // Both the subkey path, given from the root, and the value name "N" differ in case from what
    // was written, and still match.
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Values\\sub\\deeper", u"N",
                           RRF_RT_REG_DWORD, nullptr, &number, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(number, 9u);
    // A missing subkey and a missing value under an existing subkey both give
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(RegGetValueW(key_.get(), u"Sub\\Missing", u"n", RRF_RT_ANY, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegGetValueW(key_.get(), u"Sub", u"missing", RRF_RT_ANY, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(setValue(key_.get(), u"text", REG_SZ, stringValue(u"longer than four")),
              ERROR_SUCCESS);
    // The non-zero starting bytes show that RRF_ZEROONFAILURE cleared the buffer.
    BYTE buffer[4] = {1, 2, 3, 4};
    size = sizeof buffer;
    EXPECT_EQ(RegGetValueW(key_.get(), nullptr, u"text", RRF_RT_REG_SZ | RRF_ZEROONFAILURE, nullptr,
                           buffer, &size),
              ERROR_MORE_DATA);
    // The required size is 34 bytes: 16 characters plus a NUL, two bytes each.
    EXPECT_EQ(size, stringValue(u"longer than four").size());
    EXPECT_EQ(std::memcmp(buffer, "\0\0\0\0", 4), 0);
}
