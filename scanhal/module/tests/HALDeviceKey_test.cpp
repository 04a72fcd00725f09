/*
 * The device key's values: which stored forms read as text or number.
 */
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"

#include "scanhal/module/HALDeviceKey.h"
#include "scanhal/module/HALInstance.h"
#include "tests/support/temp_world.h"

namespace {

// The device key of subkey 0003 under kImageClassKeyPath; every test here stores and reads its
// values under this key.
const std::u16string kKey = std::u16string(kImageClassKeyPath) + u"0003";

class HALDeviceKeyTest : public ::testing::Test
{
protected:
    // Creates the key if absent and sets one value from raw bytes with any type, so tests can
    // store forms the reader must reject; a failing ASSERT returns only from this helper.
    void store(const char16_t *name, DWORD type, std::vector<BYTE> bytes)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, kKey.c_str(), &key), ERROR_SUCCESS);
        // Handed to the owning wrapper right after creation, so the handle is owned before either
        // ASSERT can return early.
        platform::UniqueHkey owned(key);
        ASSERT_EQ(
            RegSetValueExW(key, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
    }

    // The string's UTF-16 code units as bytes, with the terminating zero unit unless terminated is
    // false: u"abc" gives 8 bytes, or 6 without the terminator.
    static std::vector<BYTE> utf16(const std::u16string &text, bool terminated = true)
    {
        std::vector<BYTE> bytes(
            reinterpret_cast<const BYTE *>(text.c_str()),
            reinterpret_cast<const BYTE *>(text.c_str() + text.size() + (terminated ? 1 : 0)));
        return bytes;
    }

    scanstack::test::TempWorld world_;
};

TEST_F(HALDeviceKeyTest, StringForms)
{
    // Each row stores one value and reads it into text preset to "untouched"; text is compared
    // only for S_OK rows. Only terminated strings of REG_SZ or REG_EXPAND_SZ, or empty data, read
    // as text, and the size limit sits between 259 characters plus terminator (520 bytes,
    // accepted) and 260 plus terminator (522 bytes, rejected).
    struct Case {
        const char *label;
        DWORD type;
        std::vector<BYTE> bytes;
        HRESULT expected;
        std::u16string text;
    } cases[] = {
        {"sz", REG_SZ, utf16(u"abc"), S_OK, u"abc"},
        {"expand sz", REG_EXPAND_SZ, utf16(u"%x%"), S_OK, u"%x%"},
        {"empty data", REG_SZ, {}, S_OK, u""},
        {"terminator only", REG_SZ, utf16(u""), S_OK, u""},
        {"not terminated", REG_SZ, utf16(u"abc", false), E_FAIL, u""},
        {"odd length", REG_SZ, {'a', 0, 0}, E_FAIL, u""},
        {"dword", REG_DWORD, {1, 0, 0, 0}, E_FAIL, u""},
        {"520 bytes fit", REG_SZ, utf16(std::u16string(259, u'x')), S_OK,
         std::u16string(259, u'x')},
        {"522 bytes do not", REG_SZ, utf16(std::u16string(260, u'x')), E_FAIL, u""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        store(u"Value", c.type, c.bytes);
        std::u16string text = u"untouched";
        EXPECT_EQ(ReadDeviceKeyString(kKey, u"Value", text), c.expected);
        if (c.expected == S_OK) {
            EXPECT_EQ(text, c.text);
        }
    }
}

TEST_F(HALDeviceKeyTest, WritesAndNumbers)
{
    // Before store has run the key does not exist, and writing fails rather than creating it.
    EXPECT_EQ(WriteDeviceKeyString(kKey, u"SerialNumber", u"x"), E_FAIL) << "no key yet";
    store(u"Other", REG_SZ, utf16(u""));
    // A null text fails even once the key exists.
    EXPECT_EQ(WriteDeviceKeyString(kKey, u"SerialNumber", nullptr), E_FAIL);
    ASSERT_EQ(WriteDeviceKeyString(kKey, u"SerialNumber", u"ab12"), S_OK);
    std::u16string text;
    EXPECT_EQ(ReadDeviceKeyString(kKey, u"SerialNumber", text), S_OK);
    EXPECT_EQ(text, u"ab12");

    ASSERT_EQ(WriteDeviceKeyDword(kKey, u"Remote", 1), S_OK);
    DWORD value = 0;
    EXPECT_EQ(ReadDeviceKeyDword(kKey, u"Remote", value), S_OK);
    EXPECT_EQ(value, 1u);
    // A REG_SZ value does not read as a number.
    EXPECT_EQ(ReadDeviceKeyDword(kKey, u"SerialNumber", value), E_FAIL);
}

TEST_F(HALDeviceKeyTest, NoSubkeyNoKey)
{
    store(u"Value", REG_SZ, utf16(u"abc"));
    std::u16string text;
    // An empty subkey fails for both reading and writing, even though the value exists under kKey.
    EXPECT_EQ(ReadDeviceKeyString(u"", u"Value", text), E_FAIL);
    EXPECT_EQ(WriteDeviceKeyDword(u"", u"Remote", 1), E_FAIL);
}

} // namespace
