/*
 * The logging block: initialization against the sink, the six entry operations, the caller
 * macros, the data dumps and logging from several threads.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/kernel/processthreadsapi.h"
#include "platform/text/utf.h"
#include "platform/world/debug_output.h"
#include "platform/world/shell_folders.h"

#include "foundation/logging/LogBlock.h"

#include "tests/support/RecordingLogSink.h"

namespace {

namespace fs = std::filesystem;

class Root
{
    DECLARE_LOG_BLOCK(u"Root");

public:
    virtual ~Root() = default;

    /* Base-class code: logs through the most derived block. */
    void logError(int value) { LOG_ERROR(u"error %d", value); }
    void logAll(const std::function<int()> &argument)
    {
        LOG_ERROR(u"E %d", argument());
        LOG_WARN(u"W %d", argument());
        LOG_INFO(u"I %d", argument());
        LOGDATA_ERROR(u"DE %d", argument());
        LOGDATA_WARN(u"DW %d", argument());
        LOGDATA_INFO(u"DI %d", argument());
    }
    void dumpIfEnabled(const WCHAR *name, const WCHAR *text, LogEntryClass level)
    {
        LOG_DATA_FILE(name, text, level);
        LOG_DATA_FILE_XML(name, text, level);
    }
};

class Derived : public Root
{
    DECLARE_LOG_BLOCK(u"Derived");
};

std::string utf8(const std::u16string &text)
{
    return platform::toUtf8(text);
}

class LogBlockTest : public ::testing::Test
{
protected:
    void TearDown() override { RecordingLogSink::uninstall(); }
};

TEST_F(LogBlockTest, WithoutSinkNothingInitializesOrLogs)
{
    RecordingLogSink::setLevel(u"Root", 7);
    RecordingLogSink::setLevel(u"Root.Data", 7);
    Root root;
    int evaluated = 0;
    root.logAll([&] { return ++evaluated; });
    EXPECT_EQ(evaluated, 0) << "arguments of a disabled entry are not evaluated";
    EXPECT_EQ(root._getFeatureFlag(), 0u);
    EXPECT_EQ(root._getDataFlag(), 0u);
    EXPECT_EQ(root.GetLogObject(), nullptr);
    EXPECT_EQ(root.GetFeatureName(), u"");
    EXPECT_EQ(root.GetDataFeatureName(), u"");
    root._LogFmtError(u"direct call without a sink");
}

TEST_F(LogBlockTest, SinkStartedLaterIsPickedUpByTheNextFlagTest)
{
    Root root;
    EXPECT_EQ(root._getFeatureFlag(), 0u);

    RecordingLogSink::setLevel(u"Root", LOG_ENTRY_ERROR | LOG_ENTRY_WARNING);
    auto sink = RecordingLogSink::install();
    EXPECT_EQ(root._getFeatureFlag(), DWORD(LOG_ENTRY_ERROR | LOG_ENTRY_WARNING));
    EXPECT_EQ(root.GetFeatureName(), u"Root");
    EXPECT_EQ(root.GetDataFeatureName(), u"Root.Data");
    EXPECT_EQ(root.GetLogObject(), sink.get());

    /* The cached word follows the configuration at once. */
    RecordingLogSink::setLevel(u"Root", LOG_ENTRY_INFO);
    EXPECT_EQ(root._getFeatureFlag(), DWORD(LOG_ENTRY_INFO));

    /* A stopped sink leaves the words cached, but nothing is logged. */
    RecordingLogSink::uninstall();
    EXPECT_EQ(root._getFeatureFlag(), DWORD(LOG_ENTRY_INFO));
    EXPECT_EQ(root.GetLogObject(), nullptr);
    root._LogFmtInfo(u"dropped");
    EXPECT_TRUE(sink->entries().empty());
}

TEST_F(LogBlockTest, DataFlagStaysOffUntilTheBlockInitializes)
{
    RecordingLogSink::setLevel(u"Root.Data", LOG_ENTRY_INFO);
    auto sink = RecordingLogSink::install();
    Root root;
    EXPECT_EQ(root._getDataFlag(), 0u);
    EXPECT_EQ(root._getFeatureFlag(), 0u);
    EXPECT_EQ(root._getDataFlag(), DWORD(LOG_ENTRY_INFO));
}

TEST_F(LogBlockTest, SixOperationsLogLevelNameAndText)
{
    auto sink = RecordingLogSink::install();
    Root root;
    root._LogFmtError(u"a%d", 1);
    root._LogFmtWarn(u"b%s", u"2");
    root._LogFmtInfo(u"c");
    root._LogDataFmtError(u"d%c", u'4');
    root._LogDataFmtWarn(u"e%u", 5u);
    root._LogDataFmtInfo(u"f%X", 0x6u);

    struct Expected {
        LogEntryClass level;
        const char16_t *name;
        const char16_t *text;
    } const expected[] = {
        {LOG_ENTRY_ERROR, u"Root", u"a1"},        {LOG_ENTRY_WARNING, u"Root", u"b2"},
        {LOG_ENTRY_INFO, u"Root", u"c"},          {LOG_ENTRY_ERROR, u"Root.Data", u"d4"},
        {LOG_ENTRY_WARNING, u"Root.Data", u"e5"}, {LOG_ENTRY_INFO, u"Root.Data", u"f6"},
    };
    std::vector<RecordedLogEntry> entries = sink->entries();
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(utf8(expected[i].text));
        EXPECT_EQ(entries[i].level, expected[i].level);
        EXPECT_EQ(entries[i].featureName, expected[i].name);
        EXPECT_EQ(entries[i].text, expected[i].text);
        EXPECT_EQ(entries[i].processId, GetCurrentProcessId());
        EXPECT_EQ(entries[i].threadId, GetCurrentThreadId());
        EXPECT_TRUE(std::regex_match(utf8(entries[i].timestamp),
                                     std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3})")));
    }
}

TEST_F(LogBlockTest, MacrosTestTheChannelLevelBit)
{
    struct Case {
        DWORD feature;
        DWORD data;
        std::vector<std::u16string> texts;
    } const cases[] = {
        {0, 0, {}},
        {LOG_ENTRY_ERROR, 0, {u"E 1"}},
        {LOG_ENTRY_WARNING | LOG_ENTRY_INFO, 0, {u"W 1", u"I 2"}},
        {0, LOG_ENTRY_ERROR | LOG_ENTRY_INFO, {u"DE 1", u"DI 2"}},
        {7, LOG_ENTRY_WARNING, {u"E 1", u"W 2", u"I 3", u"DW 4"}},
    };
    auto sink = RecordingLogSink::install();
    Root root;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.feature << "/" << c.data);
        RecordingLogSink::setLevel(u"Root", c.feature);
        RecordingLogSink::setLevel(u"Root.Data", c.data);
        sink->clear();
        int evaluated = 0;
        root.logAll([&] { return ++evaluated; });
        std::vector<std::u16string> texts;
        for (const RecordedLogEntry &entry : sink->entries())
            texts.push_back(entry.text);
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(evaluated, static_cast<int>(c.texts.size()));
    }
}

TEST_F(LogBlockTest, DerivedClassLogsUnderItsOwnNameFromBaseCode)
{
    RecordingLogSink::setLevel(u"Derived", LOG_ENTRY_ERROR);
    auto sink = RecordingLogSink::install();
    Derived derived;
    derived.logError(3);
    EXPECT_EQ(sink->texts(u"Derived"), (std::vector<std::u16string> {u"error 3"}));
    EXPECT_TRUE(sink->texts(u"Root").empty());
    EXPECT_EQ(static_cast<Root &>(derived).GetFeatureName(), u"Derived");
}

TEST_F(LogBlockTest, ExceptionInsideAnOperationBecomesADebuggerLine)
{
    std::vector<std::u16string> debugLines;
    platform::setDebugOutputHook([&](std::u16string_view text) { debugLines.emplace_back(text); });
    auto sink = RecordingLogSink::install();
    sink->setOnLog([](const RecordedLogEntry &) { throw std::runtime_error("sink failed"); });
    Root root;
    EXPECT_NO_THROW(root._LogFmtWarn(u"lost"));
    EXPECT_NO_THROW(root._LogDataFmtInfo(u"lost"));
    platform::setDebugOutputHook({});

    EXPECT_TRUE(sink->entries().empty());
    EXPECT_EQ(debugLines,
              (std::vector<std::u16string> {u"Unhandled exception in _LogFmtWarn\n",
                                            u"Unhandled exception in _LogDataFmtInfo\n"}));
}

TEST_F(LogBlockTest, SetLogObject2InitializesAgainstTheNewHolder)
{
    RecordingLogSink::setLevel(u"Root", LOG_ENTRY_INFO);
    auto processSink = RecordingLogSink::install();
    Root root;
    root._LogFmtInfo(u"to process sink");

    CLogInterfacePtr hostHolder;
    auto hostSink = std::make_shared<RecordingLogSink>();
    hostHolder.Set(hostSink);
    root.SetLogObject2(&hostHolder);
    EXPECT_EQ(root.GetLogObject(), hostSink.get());
    root._LogFmtInfo(u"to host sink");
    EXPECT_EQ(processSink->texts(u"Root"), (std::vector<std::u16string> {u"to process sink"}));
    EXPECT_EQ(hostSink->texts(u"Root"), (std::vector<std::u16string> {u"to host sink"}));

    root.SetLogObject2(nullptr);
    EXPECT_EQ(root.GetLogObject(), nullptr);
    root._LogFmtInfo(u"nowhere");
    EXPECT_EQ(hostSink->entries().size(), 1u);
}

TEST_F(LogBlockTest, SinkClearedDuringLogCallStaysAliveForTheCall)
{
    bool destroyed = false;
    struct ClearingSink : RecordingLogSink {
        explicit ClearingSink(bool &flag) : destroyed(flag) { }
        ~ClearingSink() override { destroyed = true; }
        bool &destroyed;
    };
    auto sink = std::make_shared<ClearingSink>(destroyed);
    std::weak_ptr<ClearingSink> weak = sink;
    sink->setOnLog([&](const RecordedLogEntry &) {
        GetLogInterfacePtr()->Clear();
        EXPECT_FALSE(destroyed) << "the call in flight holds the sink";
    });
    GetLogInterfacePtr()->Set(std::move(sink));

    Root root;
    root._LogFmtInfo(u"last");
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(weak.expired());
}

TEST_F(LogBlockTest, TwoThreadsLogThroughOneFreshObject)
{
    RecordingLogSink::setLevel(u"Root", LOG_ENTRY_INFO);
    RecordingLogSink::setLevel(u"Root.Data", LOG_ENTRY_INFO);
    auto sink = RecordingLogSink::install();
    Root root;
    constexpr int kPerThread = 200;
    auto work = [&root] {
        for (int i = 0; i < kPerThread; ++i) {
            root.logAll([i] { return i; });
            EXPECT_EQ(root.GetFeatureName(), u"Root");
        }
    };
    std::thread first(work);
    std::thread second(work);
    first.join();
    second.join();
    EXPECT_EQ(sink->texts(u"Root").size(), size_t(2 * kPerThread));
    EXPECT_EQ(sink->texts(u"Root.Data").size(), size_t(2 * kPerThread));
}

/* Dumps into the world's LOGDATA folder (created by the test: the block never creates it). */
class DataDumpTest : public LogBlockTest
{
protected:
    void SetUp() override
    {
        WCHAR appData[MAX_PATH];
        ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, appData), S_OK);
        folder_ = fs::path(platform::toUtf8(appData)) / "Pelmora" / "Diagnostics" / "LOGDATA";
        RecordingLogSink::setLevel(u"Root", LOG_ENTRY_INFO);
        RecordingLogSink::setLevel(u"Root.Data", 7);
        sink_ = RecordingLogSink::install();
    }

    void makeFolder() { fs::create_directories(folder_); }

    std::vector<std::u16string> dataTexts() const { return sink_->texts(u"Root.Data"); }

    std::vector<fs::path> files() const
    {
        std::vector<fs::path> result;
        if (fs::exists(folder_))
            for (const fs::directory_entry &entry : fs::directory_iterator(folder_))
                result.push_back(entry.path());
        std::sort(result.begin(), result.end());
        return result;
    }

    static std::string content(const fs::path &path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    /* The path a "LARGE FILE" line names. */
    static std::u16string loggedPath(const std::u16string &line)
    {
        const std::u16string prefix = u"LARGE FILE ";
        EXPECT_EQ(line.substr(0, prefix.size()), prefix);
        return line.substr(prefix.size());
    }

    fs::path folder_;
    std::shared_ptr<RecordingLogSink> sink_;
    Root root_;
};

TEST_F(DataDumpTest, NumberedFilesWithAnEmptyTextBetween)
{
    makeFolder();
    ASSERT_NE(root_.GetLogObject(), nullptr);
    root_._LogDataFileXML(u"Settings", u"<a>\n<b/>\n</a>", LOG_ENTRY_INFO);
    root_._LogDataFileXML(u"Settings", u"", LOG_ENTRY_INFO);
    root_._LogDataFile(u"Buffer", u"caf\u00e9 \u20ac\n", LOG_ENTRY_WARNING);

    std::vector<std::u16string> lines = dataTexts();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], u"LARGE FILE ");
    EXPECT_EQ(sink_->texts(u"Root"), (std::vector<std::u16string> {u"<NULLSTRING>"}));
    EXPECT_EQ(sink_->entries()[3].level, LOG_ENTRY_WARNING);

    std::string first = utf8(loggedPath(lines[0]));
    std::string second = utf8(loggedPath(lines[2]));
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        first, match,
        std::regex(R"((.*/)(\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d)-0000-Root-Settings\.xml)")))
        << first;
    EXPECT_EQ(fs::path(match[1].str()), folder_ / "");
    EXPECT_EQ(second, match[1].str() + match[2].str() + "-0001-Root-Buffer.txt");

    EXPECT_EQ(files(), (std::vector<fs::path> {first, second}));
    EXPECT_EQ(content(first), "<a>\r\n<b/>\r\n</a>");
    EXPECT_EQ(content(second), "caf\xc3\xa9 \xe2\x82\xac\r\n");
    struct stat info {
    };
    ASSERT_EQ(::stat(first.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DataDumpTest, LevelsWithoutALine)
{
    makeFolder();
    ASSERT_NE(root_.GetLogObject(), nullptr);
    for (DWORD level : {3u, 8u, 0u})
        root_._LogDataFile(u"Odd", u"x", static_cast<LogEntryClass>(level));
    EXPECT_TRUE(dataTexts().empty());
    EXPECT_EQ(files().size(), 3u);
}

TEST_F(DataDumpTest, MissingArgumentsOrDisabledDumpsDoNothing)
{
    makeFolder();
    Root uninitialized;
    uninitialized._LogDataFile(u"Never", u"text", LOG_ENTRY_ERROR);

    ASSERT_NE(root_.GetLogObject(), nullptr);
    root_._LogLargeFile(nullptr, u"text", u"txt", LOG_ENTRY_ERROR);
    root_._LogLargeFile(u"name", nullptr, u"txt", LOG_ENTRY_ERROR);
    root_._LogLargeFile(u"name", u"text", nullptr, LOG_ENTRY_ERROR);
    EXPECT_TRUE(sink_->entries().empty());
    EXPECT_TRUE(files().empty());

    root_._LogDataFile(u"Next", u"text", LOG_ENTRY_ERROR);
    ASSERT_EQ(files().size(), 1u);
    EXPECT_NE(files()[0].string().find("-0000-Root-Next.txt"), std::string::npos)
        << "skipped calls used no number";
}

TEST_F(DataDumpTest, MissingFolderStillNamesThePath)
{
    ASSERT_NE(root_.GetLogObject(), nullptr);
    root_._LogDataFile(u"Lost", u"text", LOG_ENTRY_ERROR);
    ASSERT_EQ(dataTexts().size(), 1u);
    EXPECT_NE(utf8(loggedPath(dataTexts()[0])).find("LOGDATA/"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder_)) << "the block never creates the folder";
}

TEST_F(DataDumpTest, ExistingFilesAndLinksAreNeverWritten)
{
    makeFolder();
    ASSERT_NE(root_.GetLogObject(), nullptr);
    root_._LogDataFile(u"A", u"first", LOG_ENTRY_INFO);
    std::string firstPath = utf8(loggedPath(dataTexts()[0]));
    std::string base
        = firstPath.substr(0, firstPath.size() - std::string("0000-Root-A.txt").size());

    /* Another object's dump under the next name, and a planted link under the one after. */
    fs::path taken = base + "0001-Root-A.txt";
    std::ofstream(taken) << "other object";
    fs::path target = folder_.parent_path() / "victim";
    std::ofstream(target) << "keep";
    fs::create_symlink(target, base + "0002-Root-A.txt");

    root_._LogDataFile(u"A", u"second", LOG_ENTRY_INFO);
    root_._LogDataFile(u"A", u"third", LOG_ENTRY_INFO);
    root_._LogDataFile(u"A", u"fourth", LOG_ENTRY_INFO);
    EXPECT_EQ(content(taken), "other object");
    EXPECT_EQ(content(target), "keep");
    EXPECT_EQ(content(base + "0003-Root-A.txt"), "fourth");
    ASSERT_EQ(dataTexts().size(), 4u);
    EXPECT_EQ(utf8(loggedPath(dataTexts()[1])), taken.string());
}

TEST_F(DataDumpTest, MacrosTestTheDataWord)
{
    makeFolder();
    root_.dumpIfEnabled(u"Early", u"x", LOG_ENTRY_INFO);
    EXPECT_TRUE(files().empty()) << "the data word is not fetched before initialization";

    ASSERT_NE(root_._getFeatureFlag(), 0u);
    RecordingLogSink::setLevel(u"Root.Data", LOG_ENTRY_ERROR);
    root_.dumpIfEnabled(u"Info", u"x", LOG_ENTRY_INFO);
    EXPECT_TRUE(files().empty());
    root_.dumpIfEnabled(u"Error", u"x", LOG_ENTRY_ERROR);
    ASSERT_EQ(files().size(), 2u);
    EXPECT_EQ(files()[0].extension(), ".txt");
    EXPECT_EQ(files()[1].extension(), ".xml");
}

} // namespace
