#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/text/codepage.h"

namespace {

std::u16string toWide(UINT codePage, const std::string &text, DWORD flags = 0)
{
    const int n = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    EXPECT_EQ(MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()),
                                  out.data(), n),
              n);
    return out;
}

std::string toNarrow(UINT codePage, const std::u16string &text, BOOL *usedDefault = nullptr)
{
    const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, usedDefault);
    std::string out(static_cast<size_t>(n), '\0');
    EXPECT_EQ(WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                  out.data(), n, nullptr, usedDefault),
              n);
    return out;
}

TEST(CodePage, AnsiIsWindows1252)
{
    EXPECT_EQ(toWide(CP_ACP, "Caf\xE9 \x80\x99\x9F"), u"Caf\u00E9 \u20AC\u2122\u0178");
    /* Unassigned bytes keep their value, as Windows maps them. */
    EXPECT_EQ(toWide(CP_ACP, "\x81\x8D\x8F\x90\x9D"), u"\u0081\u008D\u008F\u0090\u009D");
    EXPECT_EQ(toNarrow(CP_THREAD_ACP, u"\u20AC\u00FF\u0081"), "\x80\xFF\x81");

    BOOL usedDefault = TRUE;
    EXPECT_EQ(toNarrow(CP_ACP, u"Damsur Orbit", &usedDefault), "Damsur Orbit");
    EXPECT_FALSE(usedDefault);
    /* One default character per code point: bytes stay equal to characters. */
    EXPECT_EQ(toNarrow(1252, u"a\u0100b\U0001F600c\xD800", &usedDefault), "a?b?c?");
    EXPECT_TRUE(usedDefault);
}

TEST(CodePage, OwnDefaultCharacter)
{
    char out[8] = {};
    BOOL usedDefault = FALSE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"x\u4E2D", -1, out, sizeof out, "#", &usedDefault),
              3);
    EXPECT_STREQ(out, "x#");
    EXPECT_TRUE(usedDefault);
}

TEST(CodePage, Utf8InvalidInput)
{
    EXPECT_EQ(toWide(CP_UTF8, "a\xC0\x80z"), u"a\uFFFD\uFFFDz");
    WCHAR out[8];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC0\x80", 3, out, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));

    EXPECT_EQ(toNarrow(CP_UTF8, u"a\xDC00"), "a\xEF\xBF\xBD");
    char narrow[8];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"a\xDC00", 2, narrow, 8, nullptr,
                                  nullptr),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(CodePage, SizesAndTerminator)
{
    /* -1 counts and writes the terminator; an explicit length does neither. */
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xE2\x82\xAC", -1, nullptr, 0), 2);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xE2\x82\xAC", 3, nullptr, 0), 1);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", -1, nullptr, 0, nullptr, nullptr), 4);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", 1, nullptr, 0, nullptr, nullptr), 3);

    WCHAR wide[2] = {u'x', u'x'};
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\0b", 3, wide, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    WCHAR exact[3];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\0b", 3, exact, 3), 3);
    EXPECT_EQ(std::u16string(exact, 3), std::u16string(u"a\0b", 3));

    char narrow[2];
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", -1, narrow, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(CodePage, BadArguments)
{
    WCHAR wide[4];
    char narrow[4];
    BOOL used;
    struct Case {
        const char *name;
        std::function<int()> call;
        DWORD error;
    };
    const Case cases[] = {
        {"null source", [&] { return MultiByteToWideChar(CP_UTF8, 0, nullptr, 1, wide, 4); },
         ERROR_INVALID_PARAMETER},
        {"zero length", [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", 0, wide, 4); },
         ERROR_INVALID_PARAMETER},
        {"length below -1", [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", -2, wide, 4); },
         ERROR_INVALID_PARAMETER},
        {"size without buffer", [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", 1, nullptr, 4); },
         ERROR_INVALID_PARAMETER},
        {"negative size", [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", 1, wide, -1); },
         ERROR_INVALID_PARAMETER},
        {"unknown code page", [&] { return MultiByteToWideChar(437, 0, "a", 1, wide, 4); },
         ERROR_INVALID_PARAMETER},
        {"composite flag", [&] { return MultiByteToWideChar(CP_ACP, 2, "a", 1, wide, 4); },
         ERROR_INVALID_FLAGS},
        {"precomposed on UTF-8",
         [&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, wide, 4); },
         ERROR_INVALID_FLAGS},
        {"wide null source",
         [&] { return WideCharToMultiByte(CP_ACP, 0, nullptr, 1, narrow, 4, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"narrow size without buffer",
         [&] { return WideCharToMultiByte(CP_ACP, 0, u"a", 1, nullptr, 4, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"default char on UTF-8",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 4, "?", nullptr); },
         ERROR_INVALID_PARAMETER},
        {"used-default flag on UTF-8",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 4, nullptr, &used); },
         ERROR_INVALID_PARAMETER},
        {"strict flag on ANSI",
         [&] {
             return WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, u"a", 1, narrow, 4, nullptr,
                                        nullptr);
         },
         ERROR_INVALID_FLAGS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

} // namespace
