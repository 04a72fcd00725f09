/*
 * The level map and the sink holder.
 */
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/logging/CLogInterface.h"

#include "tests/support/RecordingLogSink.h"

namespace {

TEST(LevelMap, NamesAreExactAndWordsStable)
{
    DWORD *lower = LevelMapFind(u"Feature.name");
    DWORD *upper = LevelMapFind(u"FEATURE.NAME");
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(upper, nullptr);
    EXPECT_NE(lower, upper);
    EXPECT_EQ(*lower, 0u);

    LevelWordStore(lower, LOG_ENTRY_ERROR | LOG_ENTRY_INFO);
    for (int i = 0; i < 1000; ++i)
        LevelMapFind(u"Other" + std::u16string(1, char16_t(u'A' + i % 26))
                     + std::u16string(1, char16_t(u'a' + i / 26)));
    EXPECT_EQ(LevelMapFind(u"Feature.name"), lower);
    EXPECT_EQ(LevelWordLoad(lower), DWORD(LOG_ENTRY_ERROR | LOG_ENTRY_INFO));
    EXPECT_EQ(LevelWordLoad(upper), 0u);
}

TEST(LevelMap, NamesInFirstRegistrationOrder)
{
    LevelMapFind(u"Zeta");
    LevelMapFind(u"Alpha");
    LevelMapFind(u"Zeta");
    LevelMapFind(u"");
    LevelMapFind(u"Mid");
    EXPECT_EQ(LevelMapNames(), (std::vector<std::u16string> {u"Zeta", u"Alpha", u"", u"Mid"}));
}

TEST(LevelMap, ConcurrentRegistrationGivesOneWordPerName)
{
    std::vector<DWORD *> seen(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&seen, t] {
            for (int i = 0; i < 200; ++i)
                LevelMapFind(u"Shared" + std::u16string(1, char16_t(u'0' + i % 10)));
            seen[t] = LevelMapFind(u"Shared0");
        });
    for (std::thread &thread : threads)
        thread.join();
    for (DWORD *word : seen)
        EXPECT_EQ(word, seen[0]);
    EXPECT_EQ(LevelMapNames().size(), 10u);
}

TEST(CLogInterface, BaseGetLevelIsTheLevelMap)
{
    RecordingLogSink sink;
    EXPECT_EQ(sink.GetLevel(u"Name"), LevelMapFind(u"Name"));
}

/* Counts its own destruction. */
class CountingSink : public RecordingLogSink
{
public:
    explicit CountingSink(int &destroyed) : destroyed_(destroyed) { }
    ~CountingSink() override { ++destroyed_; }

private:
    int &destroyed_;
};

TEST(CLogInterfacePtr, SetGetClear)
{
    CLogInterfacePtr holder;
    EXPECT_EQ(holder.Get(), nullptr);
    EXPECT_EQ(holder.Peek(), nullptr);

    int destroyed = 0;
    auto first = std::make_shared<CountingSink>(destroyed);
    holder.Set(first);
    EXPECT_EQ(holder.Get(), first);
    EXPECT_EQ(holder.Peek(), first.get());

    auto second = std::make_shared<CountingSink>(destroyed);
    holder.Set(second);
    EXPECT_EQ(holder.Peek(), second.get());
    first.reset();
    EXPECT_EQ(destroyed, 1) << "a replaced sink is released by the holder";

    EXPECT_EQ(holder.Clear(), second);
    EXPECT_EQ(holder.Get(), nullptr);
    EXPECT_EQ(holder.Peek(), nullptr);
    second.reset();
    EXPECT_EQ(destroyed, 2);
}

TEST(CLogInterfacePtr, ProcessHolderIsOne)
{
    ASSERT_NE(GetLogInterfacePtr(), nullptr);
    EXPECT_EQ(GetLogInterfacePtr(), GetLogInterfacePtr());
}

TEST(CLogInterfacePtr, ReferenceTakenKeepsClearedSinkAlive)
{
    CLogInterfacePtr holder;
    int destroyed = 0;
    holder.Set(std::make_shared<CountingSink>(destroyed));
    std::shared_ptr<CLogInterface> inFlight = holder.Get();
    holder.Clear();
    EXPECT_EQ(destroyed, 0);
    inFlight->Log(LOG_ENTRY_INFO, 1, 2, u"t", u"F", u"still usable");
    inFlight.reset();
    EXPECT_EQ(destroyed, 1);
}

} // namespace
