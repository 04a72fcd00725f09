/*
 * Drives an engine in process as a device file would: submits transfers on one connection
 * and waits for their completion (a generous bound only, so a hang fails instead of
 * blocking), plus the three phases of a command in either generation.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"

#include "sim/engine/engine.h"

namespace sim::test {

using Bytes = std::vector<uint8_t>;

struct Result {
    uint32_t error = 0;
    uint32_t bytes = 0;
    Bytes data;
};

/* One submitted transfer and its completion. */
class Transfer
{
public:
    TransferDone callback()
    {
        return [state = state_](uint32_t error, uint32_t bytes, std::span<const uint8_t> data) {
            std::lock_guard lock(state->mutex);
            ++state->calls;
            state->result = Result {error, bytes, Bytes(data.begin(), data.end())};
            state->cv.notify_all();
        };
    }
    bool done() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->result.has_value();
    }
    int calls() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->calls;
    }
    /* Waits (at most 10 s: the bound is only there so that a hang fails). */
    Result wait() const
    {
        std::unique_lock lock(state_->mutex);
        bool ok = state_->cv.wait_for(lock, std::chrono::seconds(10),
                                      [&] { return state_->result.has_value(); });
        EXPECT_TRUE(ok) << "transfer did not complete";
        return ok ? *state_->result : Result {0xFFFFFFFF, 0, {}};
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable cv;
        std::optional<Result> result;
        int calls = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

/* Records the engine's presence changes (false: unplugged, true: back). The record outlives the
 * recorder, so a late change never reaches a destroyed one. */
class PresenceRecorder
{
public:
    explicit PresenceRecorder(Engine &engine)
    {
        engine.setPresenceListener([state = state_](bool present) {
            std::lock_guard lock(state->mutex);
            state->changes.push_back(present);
            state->cv.notify_all();
        });
    }
    std::vector<bool> changes() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->changes;
    }
    /* The changes once there are count of them (at most 10 s: the bound only fails a hang). */
    std::vector<bool> waitFor(size_t count) const
    {
        std::unique_lock lock(state_->mutex);
        EXPECT_TRUE(state_->cv.wait_for(lock, std::chrono::seconds(10),
                                        [&] { return state_->changes.size() >= count; }))
            << "presence changed " << state_->changes.size() << " times, not " << count;
        return state_->changes;
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable cv;
        std::vector<bool> changes;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct CommandResult {
    Result cdb;
    Result data;
    Result status;
    uint8_t statusByte() const { return status.data.empty() ? 0xFF : status.data.back(); }
};

class Client
{
public:
    explicit Client(Engine &engine) : engine_(engine)
    {
        EXPECT_EQ(engine_.connect(connection_), 0u);
    }

    uint64_t connection() const { return connection_; }

    Transfer start(TransferRequest request, uint64_t *id = nullptr)
    {
        Transfer t;
        uint64_t transferId = nextId_++;
        if (id)
            *id = transferId;
        engine_.submit(connection_, transferId, std::move(request), t.callback());
        return t;
    }
    Result run(TransferRequest request) { return start(std::move(request)).wait(); }

    static TransferRequest controlOut(Bytes cdb)
    {
        TransferRequest r;
        r.type = TransferType::Control;
        r.bmRequestType = 0x40;
        r.bRequest = 4;
        r.out = std::move(cdb);
        return r;
    }
    static TransferRequest bulkOut(Bytes bytes)
    {
        TransferRequest r;
        r.type = TransferType::BulkOut;
        r.out = std::move(bytes);
        return r;
    }
    static TransferRequest bulkIn(uint32_t length)
    {
        TransferRequest r;
        r.type = TransferType::BulkIn;
        r.inLength = length;
        return r;
    }
    static TransferRequest interruptIn(uint32_t length)
    {
        TransferRequest r;
        r.type = TransferType::InterruptIn;
        r.inLength = length;
        return r;
    }
    static TransferRequest resetPipe(uint32_t pipe)
    {
        TransferRequest r;
        r.type = TransferType::ResetPipe;
        r.pipe = pipe;
        return r;
    }

    /* The command phase of the engine's generation: 12 bytes on the control pipe (New) or
     * the block padded to 10 bytes on bulk-out (classic). */
    Result sendCdb(Bytes cdb)
    {
        bool isNew = engine_.generation() == Generation::New;
        cdb.resize(isNew ? 12 : 10, 0);
        return run(isNew ? controlOut(std::move(cdb)) : bulkOut(std::move(cdb)));
    }

    /* A whole command as a driver runs it: command, data (out bytes or an in length), status.
     * A failed phase skips the rest. */
    CommandResult command(Bytes cdb, const Bytes &out = {}, uint32_t inLength = 0)
    {
        CommandResult r;
        r.cdb = sendCdb(std::move(cdb));
        if (r.cdb.error != 0)
            return r;
        if (!out.empty()) {
            r.data = run(bulkOut(out));
            if (r.data.error != 0)
                return r;
        } else if (inLength > 0) {
            r.data = run(bulkIn(inLength));
            if (r.data.error != 0)
                return r;
        }
        r.status = run(bulkIn(engine_.generation() == Generation::New ? 3 : 1));
        return r;
    }

private:
    Engine &engine_;
    uint64_t connection_ = 0;
    uint64_t nextId_ = 1;
};

/* Descriptor blocks. */
inline Bytes newCdb(uint8_t opcode, uint8_t length = 0, uint8_t byte11 = 0)
{
    Bytes b(12, 0);
    b[0] = opcode;
    b[10] = length;
    b[11] = byte11;
    return b;
}

inline Bytes newReadSend(uint8_t opcode, uint16_t type, uint32_t length)
{
    Bytes b(12, 0);
    b[0] = opcode;
    b[3] = uint8_t(type >> 8);
    b[4] = uint8_t(type);
    b[7] = uint8_t(length >> 24);
    b[8] = uint8_t(length >> 16);
    b[9] = uint8_t(length >> 8);
    b[10] = uint8_t(length);
    return b;
}
inline Bytes newRead(uint16_t type, uint32_t length)
{
    return newReadSend(opcode::kReadNew, type, length);
}
inline Bytes newSend(uint16_t type, uint32_t length)
{
    return newReadSend(opcode::kSendNew, type, length);
}

inline Bytes classicCdb(uint8_t opcode, uint8_t length = 0, uint8_t control = 0)
{
    return {opcode, 0, 0, 0, length, control};
}

inline Bytes classicReadSend(uint8_t opcode, uint8_t type, uint16_t qualifier, uint32_t length)
{
    return {opcode,
            0,
            type,
            0,
            uint8_t(qualifier >> 8),
            uint8_t(qualifier),
            uint8_t(length >> 16),
            uint8_t(length >> 8),
            uint8_t(length),
            0};
}

inline uint32_t be16(const Bytes &b, size_t at)
{
    return uint32_t(b.at(at)) << 8 | b.at(at + 1);
}
inline uint32_t be32(const Bytes &b, size_t at)
{
    return be16(b, at) << 16 | be16(b, at + 2);
}

/* The sense the New REQUEST SENSE reports: key, ASC, ASCQ. */
struct KeyAscAscq {
    uint8_t key, asc, ascq;
    friend bool operator==(const KeyAscAscq &, const KeyAscAscq &) = default;
};
inline std::ostream &operator<<(std::ostream &os, const KeyAscAscq &s)
{
    return os << int(s.key) << "/" << std::hex << int(s.asc) << "/" << int(s.ascq) << std::dec;
}

inline KeyAscAscq requestSenseNew(Client &client, uint8_t byte11 = 0)
{
    auto r = client.command(newCdb(opcode::kRequestSenseNew, 44, byte11), {}, 44);
    EXPECT_EQ(r.data.bytes, 44u);
    EXPECT_EQ(r.statusByte(), 0);
    if (r.data.data.size() < 44)
        return {0xFF, 0xFF, 0xFF};
    return {uint8_t(r.data.data[5] & 0x0F), r.data.data[7], r.data.data[8]};
}

/* Every test of the engine ends with no protocol violation unless it is about them. */
class EngineTest : public ::testing::Test
{
protected:
    void expectNoViolations(const Engine &engine)
    {
        EXPECT_EQ(engine.violations(), 0u) << ::testing::PrintToString(engine.violationReasons());
    }
};

/* An engine of one generation and a client on it, checked for violations after each test. */
template<Generation G> class GenerationTest : public EngineTest
{
protected:
    void TearDown() override { expectNoViolations(engine_); }
    Engine engine_ {EngineOptions {G, {}, false}};
    Client client_ {engine_};
};

} // namespace sim::test
