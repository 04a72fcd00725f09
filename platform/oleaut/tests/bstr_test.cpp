#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/oleaut/bstr.h"

namespace {

using platform::UniqueBstr;

UINT prefixOf(BSTR s)
{
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<const char *>(s) - 4, 4);
    return bytes;
}

TEST(Bstr, NullAndEmptyStayDifferent)
{
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    UniqueBstr empty(SysAllocString(u""));
    ASSERT_TRUE(empty);
    EXPECT_EQ(SysStringLen(empty.get()), 0u);
    EXPECT_EQ(empty.get()[0], u'\0');
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);

    BSTR s = SysAllocString(u"text");
    EXPECT_EQ(SysReAllocString(&s, nullptr), TRUE);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(SysReAllocString(&s, u""), TRUE);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 0u);
    SysFreeString(s);
}

TEST(Bstr, LengthsAndPrefix)
{
    UniqueBstr s(SysAllocString(u"Scanner"));
    EXPECT_EQ(SysStringLen(s.get()), 7u);
    EXPECT_EQ(SysStringByteLen(s.get()), 14u);
    EXPECT_EQ(prefixOf(s.get()), 14u);
    EXPECT_EQ(std::u16string(s.get()), u"Scanner");

    /* An explicit length keeps embedded NULs. */
    UniqueBstr withNul(SysAllocStringLen(u"a\0b", 3));
    EXPECT_EQ(SysStringLen(withNul.get()), 3u);
    EXPECT_EQ(std::u16string(withNul.get(), 3), std::u16string(u"a\0b", 3));
    EXPECT_EQ(withNul.get()[3], u'\0');
}

TEST(Bstr, NullSourceWithLengthIsZeroFilled)
{
    UniqueBstr s(SysAllocStringLen(nullptr, 5));
    ASSERT_TRUE(s);
    EXPECT_EQ(SysStringLen(s.get()), 5u);
    for (UINT i = 0; i <= 5; ++i)
        EXPECT_EQ(s.get()[i], u'\0');

    UniqueBstr bytes(SysAllocStringByteLen(nullptr, 3));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(SysStringByteLen(bytes.get()), 3u);
}

TEST(Bstr, OddByteLengths)
{
    const char data[] = {'\x41', '\x00', '\x42'};
    UniqueBstr s(SysAllocStringByteLen(data, 3));
    ASSERT_TRUE(s);
    EXPECT_EQ(SysStringByteLen(s.get()), 3u);
    EXPECT_EQ(SysStringLen(s.get()), 1u);
    EXPECT_EQ(std::memcmp(s.get(), data, 3), 0);
    /* The byte after the data is zero, and a whole NUL character follows. */
    const auto *raw = reinterpret_cast<const unsigned char *>(s.get());
    EXPECT_EQ(raw[3], 0);
    EXPECT_EQ(s.get()[2], u'\0');

    UniqueBstr zero(SysAllocStringByteLen("", 0));
    ASSERT_TRUE(zero);
    EXPECT_EQ(SysStringByteLen(zero.get()), 0u);
}

TEST(Bstr, OverflowingLengthsAnswerNull)
{
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, UINT32_MAX), nullptr);
    EXPECT_EQ(SysAllocStringByteLen(nullptr, UINT32_MAX), nullptr);
    EXPECT_EQ(SysAllocStringByteLen(nullptr, UINT32_MAX - 6), nullptr);

    BSTR s = SysAllocString(u"keep");
    EXPECT_EQ(SysReAllocStringLen(&s, nullptr, UINT32_MAX), FALSE);
    EXPECT_EQ(std::u16string(s), u"keep");
    SysFreeString(s);
}

TEST(Bstr, ReallocateFromInsideTheOldString)
{
    BSTR s = SysAllocString(u"front/back");
    ASSERT_EQ(SysReAllocString(&s, s + 6), TRUE);
    EXPECT_EQ(std::u16string(s), u"back");
    ASSERT_EQ(SysReAllocStringLen(&s, s, 2), TRUE);
    EXPECT_EQ(std::u16string(s), u"ba");
    EXPECT_EQ(SysStringLen(s), 2u);
    SysFreeString(s);

    EXPECT_EQ(SysReAllocString(nullptr, u"x"), FALSE);
    EXPECT_EQ(SysReAllocStringLen(nullptr, u"x", 1), FALSE);
}

} // namespace
