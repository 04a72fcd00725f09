/*
 * Image data gathered ahead of a READ: the READ it was gathered for takes it, and whatever
 * happens in between (a cancelled job, a fault, a new window, a reset, a pipe reset, a
 * disconnect) still acts as it does without it, and stale data never go out.
 */
#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sim/engine/tests/scan_harness.h"

namespace sim::test {
namespace {

/* Both sides in one mode 3 stream of 4-line blocks: a READ of 200 bytes always spans two
 * blocks, so its data are gathered, and the next one is gathered ahead. */
const WindowSpec kStreamWindow {composition::kGray, 40, 32, 4};
constexpr uint32_t kRead = 200;

Bytes slice(const Bytes &all, size_t from, size_t to)
{
    return Bytes(all.begin() + long(from), all.begin() + long(to));
}

/* Waits until the engine has gathered that many READs ahead (a bound only fails a hang). */
void waitForGathered(const Engine &engine, uint32_t count)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (engine.state().readsAhead.gathered < count) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "nothing was gathered ahead";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

InjectionRule onNextImageRead(Action action)
{
    InjectionRule rule;
    rule.opcode = opcode::kReadNew;
    rule.dataType = dtc::kImage;
    rule.action = action;
    return rule;
}

TEST(ReadsAheadTest, OnlyTheReadItWasGatheredForTakesIt)
{
    const Bytes page1 = modeThreeStream(1, 32, 4, kStreamWindow);
    WindowSpec other {composition::kColour, 30, 32, 4};
    const Bytes page2Other = modeThreeStream(2, 32, 4, other);

    struct Case {
        const char *name;
        Sheet sheet;
        /* What happens after the first READ, and the data the driver then gets. */
        std::function<Bytes(Engine &, Client &)> after;
        Bytes expected;
        uint32_t taken; /* READs that took what was gathered ahead */
    };
    Sheet jamsAtFrontLine5;
    jamsAtFrontLine5.jamAtLine = 5;
    const Case cases[] = {
        {"the next READ asks for the same length",
         {},
         [](Engine &, Client &client) { return readImage(client, kRead).data; },
         slice(page1, kRead, 2 * kRead),
         1},
        {"the next READ asks for another length",
         {},
         [](Engine &, Client &client) { return readImage(client, 3 * kRead).data; },
         slice(page1, kRead, 4 * kRead),
         0},
        {"the job is cancelled and the next sheet fed",
         {},
         [](Engine &, Client &client) {
             EXPECT_EQ(release(client, 1), 0);
             EXPECT_EQ(reserve(client, 2), 0);
             EXPECT_EQ(reserve(client, 0), 0);
             return readImage(client, kRead).data;
         },
         slice(modeThreeStream(2, 32, 4, kStreamWindow), 0, kRead),
         0},
        {"a new window feeds the next sheet",
         {},
         [other](Engine &, Client &client) {
             EXPECT_EQ(setWindow(client, other), 0);
             EXPECT_EQ(reserve(client, 0), 0);
             return readImage(client, kRead).data;
         },
         slice(page2Other, 0, kRead),
         0},
        {"a new window while the page is open: the page goes on",
         {},
         [other](Engine &, Client &client) {
             EXPECT_EQ(setWindow(client, other), 0);
             return readImage(client, kRead).data;
         },
         slice(page1, kRead, 2 * kRead),
         1},
        {"a reset ends the page",
         {},
         [](Engine &, Client &client) {
             EXPECT_EQ(statusOf(client, newCdb(opcode::kResetNew)), 0);
             Piece p = readImage(client, kRead);
             EXPECT_TRUE(p.sense && p.sense->key == 2 && p.sense->asc == 0x04);
             return p.data;
         },
         {},
         0},
        {"an injected CHECK answers the next READ, the one after takes the data",
         {},
         [](Engine &engine, Client &client) {
             Action check;
             check.sense = makeSense(4, 0x44, 0);
             engine.addRule(onNextImageRead(check));
             Piece failed = readImage(client, kRead);
             EXPECT_TRUE(failed.sense && failed.sense->key == 4);
             EXPECT_EQ(failed.sent, 1u);
             return readImage(client, kRead).data;
         },
         slice(page1, kRead, 2 * kRead),
         1},
        {"short data cut the next READ",
         {},
         [](Engine &engine, Client &client) {
             Action shortData;
             shortData.kind = Action::Kind::ShortData;
             shortData.value = 50;
             engine.addRule(onNextImageRead(shortData));
             return readImage(client, kRead).data;
         },
         slice(page1, kRead, kRead + 50),
         1},
        {"the driver resets the pipe instead of reading the data",
         {},
         [](Engine &engine, Client &client) {
             EXPECT_EQ(client.sendCdb(newRead(dtc::kImage, kRead)).error, 0u);
             EXPECT_EQ(client.run(Client::resetPipe(kReadDataPipe)).error, 0u);
             waitForGathered(engine, 2);
             return readImage(client, kRead).data;
         },
         slice(page1, 2 * kRead, 3 * kRead),
         2},
        {"a jam inside the next READ", jamsAtFrontLine5,
         [](Engine &, Client &client) {
             Piece p = readImage(client, kRead);
             EXPECT_TRUE(p.sense && p.sense->key == 3 && p.sense->ascq == 0x01);
             return p.data;
         },
         /* front line 5 is the second line of the third block */
         slice(page1, kRead, 2 * 160 + 40), 1},
        {"a disconnect and a reconnect end the page",
         {},
         [](Engine &engine, Client &) {
             engine.unplug();
             engine.plug();
             Client again(engine);
             return readImage(again, kRead).data;
         },
         {},
         0},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        Engine engine;
        Client client(engine);
        engine.loadSheets({tc.sheet, Sheet {}});
        engine.editState([](ScannerState &s) {
            s.duplexMode = 3;
            s.duplexLines = 4;
        });
        ASSERT_EQ(setWindow(client, kStreamWindow), 0);
        ASSERT_EQ(reserve(client, 2), 0);
        ASSERT_EQ(reserve(client, 0), 0);
        ASSERT_EQ(readImage(client, kRead).data, slice(page1, 0, kRead));
        waitForGathered(engine, 1);

        const Bytes got = tc.after(engine, client);
        EXPECT_EQ(got, tc.expected);
        const ScannerState::ReadsAhead ahead = engine.state().readsAhead;
        EXPECT_EQ(ahead.taken, tc.taken);
        if (tc.taken == 0) {
            EXPECT_GE(ahead.dropped, 1u);
        }
        EXPECT_EQ(engine.violations(), 0u);
    }
}

/* The data a READ takes from what was gathered ahead are those it would have gathered: a
 * whole job of stream reads, every one taken ahead but the first. */
TEST(ReadsAheadTest, AStreamReadAheadCarriesThePattern)
{
    Engine engine;
    Client client(engine);
    engine.editState([](ScannerState &s) {
        s.duplexMode = 3;
        s.duplexLines = 4;
    });
    ASSERT_EQ(setWindow(client, kStreamWindow), 0);
    ASSERT_EQ(reserve(client, 0), 0);
    const Bytes stream = modeThreeStream(1, 32, 4, kStreamWindow);
    constexpr size_t kBlock = 4 * 40;
    Bytes all;
    uint32_t gathered = 0;
    for (uint32_t read = 1; read < 100; ++read) {
        Piece p = readImage(client, kRead);
        all.insert(all.end(), p.data.begin(), p.data.end());
        if (p.ends())
            break;
        /* the next READ is gathered when it spans two blocks */
        const size_t next = all.size(), end = std::min(next + kRead, stream.size());
        if (next / kBlock != (end - 1) / kBlock)
            waitForGathered(engine, ++gathered);
    }
    EXPECT_EQ(all, stream);
    EXPECT_EQ(engine.state().readsAhead.taken, gathered);
    EXPECT_GT(gathered, 5u);
    EXPECT_EQ(engine.violations(), 0u);
}

/* READs whose data are one part of the pattern need no gathering: once a READ's data are
 * read, the transport hears the bytes the next READ of the same length answers with, from
 * the buffer the engine sends them from. A READ of another length gets its own bytes. */
TEST(ReadsAheadTest, TheNextReadsBytesAreToldOnceAReadIsRead)
{
    Engine engine;
    std::mutex mutex;
    std::vector<AnswerAhead> told;
    engine.setAnswerAheadListener([&](const AnswerAhead &ahead) {
        std::lock_guard lock(mutex);
        told.push_back(ahead);
    });
    /* The hint told last, and how many were told. */
    const auto lastTold = [&](size_t *count = nullptr) -> std::optional<AnswerAhead> {
        std::lock_guard lock(mutex);
        if (count)
            *count = told.size();
        return told.empty() ? std::nullopt : std::optional(told.back());
    };
    Client client(engine);
    const WindowSpec front {composition::kGray, 40, 32, 1};
    ASSERT_EQ(setWindow(client, front), 0);
    ASSERT_EQ(reserve(client, 0), 0);
    const Bytes side = patternSide(1, false, 32, front);

    Bytes all = readImage(client, kRead).data;
    for (size_t reads = 1; all.size() < 4 * kRead; ++reads) {
        size_t count = 0;
        const std::optional<AnswerAhead> ahead = lastTold(&count);
        ASSERT_TRUE(ahead);
        EXPECT_EQ(count, reads);
        EXPECT_EQ(ahead->connection, client.connection());
        const Piece next = readImage(client, kRead);
        EXPECT_EQ(Bytes(ahead->bytes.begin(), ahead->bytes.end()), next.data);
        all.insert(all.end(), next.data.begin(), next.data.end());
    }
    const Piece longer = readImage(client, 3 * kRead);
    all.insert(all.end(), longer.data.begin(), longer.data.end());
    EXPECT_EQ(all, slice(side, 0, all.size()));

    /* The bytes told stay valid while the hint is kept, after the page is gone too. */
    const std::optional<AnswerAhead> kept = lastTold();
    ASSERT_TRUE(kept);
    const Bytes before(kept->bytes.begin(), kept->bytes.end());
    ASSERT_EQ(release(client, 0), 0);
    EXPECT_EQ(Bytes(kept->bytes.begin(), kept->bytes.end()), before);
    EXPECT_EQ(engine.violations(), 0u);
}

} // namespace
} // namespace sim::test
