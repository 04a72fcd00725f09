/*
 * The XML store over BSTRs: its string adapters, its out strings and the feature name it logs
 * under. The document and node behaviour is the wide-string store's (MSXML6StoreSTL_test).
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel/processthreadsapi.h"

#include "foundation/xmlstore/MSXML6StoreBSTR.h"
#include "foundation/xmlstore/MSXML6StoreSTL.h"

#include "tests/support/RecordingLogSink.h"

namespace {

TEST(XmlStoreBstr, OutStringsAreWrittenOnlyOnSuccess)
{
    MSXML6StoreBSTR store;
    ASSERT_TRUE(store.LoadXML(u"<a v=\"\"><b>t</b><e/></a>"));
    _bstr_t text(u"untouched");
    EXPECT_FALSE(store.GetText(text));
    EXPECT_EQ(text, u"untouched");
    ASSERT_TRUE(store.MoveToRoot());
    ASSERT_TRUE(store.GetTextAt(u"b", text));
    EXPECT_EQ(text, u"t");
    ASSERT_TRUE(store.GetTextAt(u"e", text));
    EXPECT_TRUE(!!text) << "an empty text is a string, not NULL";
    EXPECT_EQ(text.length(), 0u);
    ASSERT_TRUE(store.GetAttribute(u"v", text));
    EXPECT_TRUE(!!text);
    EXPECT_EQ(text.length(), 0u);
    ASSERT_TRUE(store.GetDocumentXML(text));
    EXPECT_EQ(text, u"<a v=\"\"><b>t</b><e/></a>");
    EXPECT_TRUE(store.SetIntAt(u"b", 2147483647));
    EXPECT_EQ(store.GetIntAt(u"b", 0), 2147483647);
}

TEST(XmlStoreBstr, StringAdapters)
{
    MSXML6StoreBSTR store;
    WCHAR *digits = nullptr;
    store.IntToChars(digits, -42);
    ASSERT_NE(digits, nullptr);
    EXPECT_EQ(SysStringLen(digits), 32u) << "a BSTR of 32 characters";
    EXPECT_EQ(std::u16string(digits), u"-42");
    store.IntToChars(digits, 7);
    EXPECT_EQ(std::u16string(digits), u"7") << "an existing buffer is reused";
    store.FreeChars(digits);
    EXPECT_EQ(digits, nullptr);

    _bstr_t held(u"held");
    bool allocated = true;
    EXPECT_EQ(store.StringToChars(held, allocated), static_cast<const WCHAR *>(held));
    EXPECT_FALSE(allocated);
    EXPECT_EQ(store.StringToBSTR(held), static_cast<const WCHAR *>(held)) << "the held BSTR";
    store.BSTRToString(held, held.GetBSTR());
    EXPECT_EQ(held, u"held") << "assigning a string its own BSTR changes nothing";
    BSTR other = store.CharsToBSTR(u"other");
    store.BSTRToString(held, other);
    EXPECT_NE(static_cast<const WCHAR *>(held), other) << "a copy";
    EXPECT_EQ(held, u"other");
    SysFreeString(other);
    EXPECT_EQ(store.CharsToBSTR(nullptr), nullptr);
}

TEST(XmlStoreStl, StringAdapters)
{
    MSXML6StoreSTL store;
    WCHAR *digits = nullptr;
    store.IntToChars(digits, -2147483647 - 1);
    EXPECT_EQ(std::u16string(digits), u"-2147483648");
    store.FreeChars(digits);
    EXPECT_EQ(digits, nullptr);

    std::u16string text = u"t";
    bool allocated = true;
    EXPECT_EQ(store.StringToChars(text, allocated), text.c_str());
    EXPECT_FALSE(allocated);
    BSTR copy = store.StringToBSTR(text);
    EXPECT_NE(copy, text.c_str());
    EXPECT_EQ(std::u16string(copy, SysStringLen(copy)), u"t");
    store.BSTRToString(text, nullptr);
    EXPECT_EQ(text, u"");
    store.BSTRToString(text, copy);
    EXPECT_EQ(text, u"t");
    SysFreeString(copy);
}

TEST(XmlStoreBstr, LogsUnderItsOwnFeatureName)
{
    auto sink = RecordingLogSink::install();
    RecordingLogSink::setLevel(u"MSXML6StoreBSTR", LOG_ENTRY_ERROR);
    RecordingLogSink::setLevel(u"MSXML6StoreSTL", LOG_ENTRY_ERROR);
    MSXML6StoreBSTR store;
    EXPECT_FALSE(store.LoadXML(u"<a>"));
    std::vector<RecordedLogEntry> entries = sink->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].featureName, u"MSXML6StoreBSTR");
    EXPECT_EQ(entries[0].processId, GetCurrentProcessId());
    EXPECT_EQ(entries[0].threadId, GetCurrentThreadId());
    EXPECT_EQ(std::u16string(store.GetFeatureName()), u"MSXML6StoreBSTR");
    EXPECT_EQ(std::u16string(static_cast<MSXML6Root &>(store).GetFeatureName()), u"MSXML6StoreBSTR")
        << "the most derived block serves the base classes too";
}

TEST(XmlStoreThreads, ParsesOnTwoThreadsKeepTheirOwnErrors)
{
    auto sink = RecordingLogSink::install();
    RecordingLogSink::setLevel(u"MSXML6StoreSTL", LOG_ENTRY_ERROR);
    constexpr int kRounds = 50;
    auto parse = [](const WCHAR *text) {
        for (int i = 0; i < kRounds; ++i) {
            MSXML6StoreSTL store;
            EXPECT_FALSE(store.LoadXML(text));
        }
    };
    DWORD firstThread = 0;
    DWORD secondThread = 0;
    std::thread first([&] {
        firstThread = GetCurrentThreadId();
        parse(u"<a></b>");
    });
    std::thread second([&] {
        secondThread = GetCurrentThreadId();
        parse(u"<a>\n\n<!-- -- --></a>");
    });
    first.join();
    second.join();
    int firstCount = 0;
    int secondCount = 0;
    for (const RecordedLogEntry &entry : sink->entries()) {
        std::u16string head = entry.text.substr(0, 22);
        if (entry.threadId == firstThread) {
            ++firstCount;
            EXPECT_EQ(head, u"Parse error in line 1:");
        } else {
            ASSERT_EQ(entry.threadId, secondThread);
            ++secondCount;
            EXPECT_EQ(head, u"Parse error in line 3:");
        }
    }
    EXPECT_EQ(firstCount, kRounds);
    EXPECT_EQ(secondCount, kRounds);
}

} // namespace
