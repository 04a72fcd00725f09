/*
 * Device files on an in-process endpoint, against a scripted function of the test's own: how
 * a transfer ends (answered inside its start or later, short, beyond its room, stalled,
 * answered twice, cancelled with or without the function's help, unplugged, stopped), and the
 * opens as the server's presence and life allow them.
 */
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/device/device_list.h"
#include "platform/device/fileapi.h"
#include "platform/device/in_process_server.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"

namespace {

using namespace platform::device;

// Upper bound for every wait in these tests; finish() uses the same 30 seconds as 30000 ms.
constexpr auto kPatience = std::chrono::seconds(30);

/* Role: a function whose transfers pend until the test completes them, oldest first (or that
 * answers every one inside its submit). Thread-safe: mutex_ guards everything; done() runs
 * without it. */
class ScriptedFunction : public UsbFunction
{
public:
    // Connection ids count up from 1, one per connect.
    uint32_t connect(uint64_t &connection) override
    {
        std::lock_guard lock(mutex_);
        connection = ++connects_;
        return 0;
    }

    // Matching transfers are moved out under the lock and finished after it is released, so a
    // done() that calls back into this non-recursive mutex cannot deadlock; each one ends aborted
    // with no bytes.
    void disconnect(uint64_t connection) override
    {
        std::vector<Pending> ended;
        {
            std::lock_guard lock(mutex_);
            disconnects_.push_back(connection);
            std::erase_if(pending_, [&](Pending &p) {
                if (p.connection != connection)
                    return false;
                ended.push_back(std::move(p));
                return true;
            });
        }
        for (Pending &p : ended)
            p.done(ERROR_OPERATION_ABORTED, 0, {});
    }

    void submit(uint64_t connection, uint64_t transferId, TransferRequest request,
                TransferDone done) override
    {
        std::unique_lock lock(mutex_);
        // In answer-at-once mode the data is copied and the lock dropped before done() runs, so
        // the transfer completes inside submit and is never recorded as pending.
        if (atOnce_) {
            const std::vector<uint8_t> data = *atOnce_;
            lock.unlock();
            done(0, static_cast<uint32_t>(data.size()), data);
            return;
        }
        // Otherwise the transfer waits in arrival order, and the notify wakes complete() and
        // waitPending().
        pending_.push_back({connection, transferId, std::move(request), std::move(done)});
        changed_.notify_all();
    }

    void cancel(uint64_t connection, uint64_t transferId) override
    {
        std::optional<Pending> found;
        {
            std::lock_guard lock(mutex_);
            // cancels_ counts every call, ignored ones included, which the ignore-cancels case
            // relies on.
            ++cancels_;
            if (ignoreCancels_)
                return;
            // Only the first transfer that matches both the connection and the id is removed; an
            // unknown id changes nothing but the count.
            for (auto it = pending_.begin(); it != pending_.end(); ++it) {
                if (it->connection == connection && it->transfer == transferId) {
                    found = std::move(*it);
                    pending_.erase(it);
                    break;
                }
            }
        }
        if (found)
            found->done(ERROR_OPERATION_ABORTED, 0, {});
    }

    void setPresenceListener(std::function<void(bool)>) override { }

    void answerAtOnce(std::vector<uint8_t> data)
    {
        std::lock_guard lock(mutex_);
        atOnce_ = std::move(data);
    }
    void ignoreCancels()
    {
        std::lock_guard lock(mutex_);
        ignoreCancels_ = true;
    }

    /* Completes the oldest pending transfer, waited for, and keeps its done() for again(). */
    void complete(DWORD error, const std::vector<uint8_t> &data)
    {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, kPatience, [&] { return !pending_.empty(); }));
        // The done() is kept in answered_ for again() and is called only after the lock is
        // released. If the wait times out, ASSERT_TRUE returns early and leaves answered_ as it
        // was.
        answered_ = std::move(pending_.front().done);
        pending_.pop_front();
        lock.unlock();
        answered_(error, static_cast<uint32_t>(data.size()), data);
    }
    /* The last completed transfer's done() once more, as a faulty function would. */
    void again(DWORD error, const std::vector<uint8_t> &data)
    {
        // Runs without the lock on whatever answered_ holds, so it must follow a complete().
        answered_(error, static_cast<uint32_t>(data.size()), data);
    }

    bool waitPending(size_t count)
    {
        std::unique_lock lock(mutex_);
        // Waits for exactly count pending transfers, not for at least that many.
        return changed_.wait_for(lock, kPatience, [&] { return pending_.size() == count; });
    }
    size_t pending()
    {
        std::lock_guard lock(mutex_);
        return pending_.size();
    }
    unsigned cancels()
    {
        std::lock_guard lock(mutex_);
        return cancels_;
    }
    std::vector<uint64_t> disconnects()
    {
        std::lock_guard lock(mutex_);
        return disconnects_;
    }

private:
    struct Pending {
        uint64_t connection;
        uint64_t transfer;
        TransferRequest request;
        TransferDone done;
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pending> pending_;
    TransferDone answered_;
    std::optional<std::vector<uint8_t>> atOnce_;
    bool ignoreCancels_ = false;
    uint64_t connects_ = 0;
    unsigned cancels_ = 0;
    std::vector<uint64_t> disconnects_;
};

struct Overlapped {
    // A manual-reset event that starts unsignalled, so the completion signal stays set until
    // finish() has waited on it.
    Overlapped() { ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Overlapped() { CloseHandle(ov.hEvent); }
    OVERLAPPED ov {};
};

/* One function served under a name, plugged as a device. */
struct Served {
    // Members are built in declaration order, so function exists before server takes it and is
    // destroyed after server; entry is filled in the body, after the server is constructed.
    explicit Served(const char *name) : server(function, name)
    {
        entry.vid = 0xF1A5;
        entry.pid = 0x0D5E;
        // The instance gets the "SIM&" prefix, while the endpoint is the bare name the server is
        // registered under.
        entry.instance = std::string("SIM&") + name;
        entry.endpointKind = EndpointKind::InProcess;
        entry.endpoint = name;
        EXPECT_TRUE(server.start());
        EXPECT_TRUE(plug(entry));
    }

    HANDLE open() const
    {
        // The path comes from interfacePath of the plugged entry, so the open goes through the
        // device list; overlapped mode lets reads pend.
        return CreateFileW(interfacePath(entry).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    }

    ScriptedFunction function;
    InProcessServer server;
    DeviceEntry entry;
};

/* Waits for the transfer's end; answers its error and stores its bytes. */
DWORD finish(HANDLE handle, Overlapped &o, DWORD &bytes)
{
    EXPECT_EQ(WaitForSingleObject(o.ov.hEvent, 30000), WAIT_OBJECT_0);
    // Waits on the already-signalled event, then reports 0 on success or the last error, with
    // bytes set either way.
    return GetOverlappedResult(handle, &o.ov, &bytes, TRUE) ? 0 : GetLastError();
}

/* A read of four bytes ends once, as the function and the test make it end. */
TEST(InProcessTransfers, EndOnceAsTheFunctionOrTheTestEndsThem)
{
    using Data = std::vector<uint8_t>;
    struct Case {
        const char *what;
        std::function<void(Served &)> before; /* before the read starts */
        std::function<void(Served &, HANDLE)> end; /* once it pends, or has ended */
        DWORD error;
        Data data;
    };
    const auto none = [](Served &) {};
    const Case cases[] = {
        {"answered inside its start",
         [](Served &s) {
             s.function.answerAtOnce({1, 2, 3});
         },
         [](Served &, HANDLE) {},
         0,
         {1, 2, 3}},
        {"answered later",
         none,
         [](Served &s, HANDLE) {
             s.function.complete(0, {1, 2, 3, 4});
         },
         0,
         {1, 2, 3, 4}},
        {"answered short",
         none,
         [](Served &s, HANDLE) {
             s.function.complete(0, {9, 8});
         },
         0,
         {9, 8}},
        {"answered beyond its room",
         none,
         [](Served &s, HANDLE) {
             // Six bytes into a four-byte read: only four are counted and copied.
             s.function.complete(0, {1, 2, 3, 4, 5, 6});
         },
         0,
         {1, 2, 3, 4}},
        {"answered from the function's own thread",
         none,
         [](Served &s, HANDLE) { std::thread([&] { s.function.complete(0, {7}); }).join(); },
         0,
         {7}},
        {"stalled",
         none,
         [](Served &s, HANDLE) { s.function.complete(ERROR_GEN_FAILURE, {}); },
         ERROR_GEN_FAILURE,
         {}},
        {"answered twice",
         none,
         [](Served &s, HANDLE) {
             s.function.complete(0, {5});
             // The second done() must change nothing: the read still reports the first answer's
             // single byte.
             s.function.again(0, {6, 6, 6});
         },
         0,
         {5}},
        {"cancelled",
         none,
         [](Served &s, HANDLE handle) {
             // CancelIo reaches the function's cancel, which ends the transfer itself, so nothing
             // is left pending.
             EXPECT_TRUE(CancelIo(handle));
             EXPECT_EQ(s.function.pending(), 0u);
         },
         ERROR_OPERATION_ABORTED,
         {}},
        {"cancelled while the function ignores cancels",
         [](Served &s) { s.function.ignoreCancels(); },
         [](Served &s, HANDLE handle) {
             // The function ignores the cancel, yet the read still ends aborted; the later answer
             // of {4,4} changes neither the error nor the buffer, and it empties the pending queue
             // so the check at the end of the loop holds.
             EXPECT_TRUE(CancelIo(handle));
             EXPECT_EQ(s.function.cancels(), 1u);
             s.function.complete(0, {4, 4});
         },
         ERROR_OPERATION_ABORTED,
         {}},
        {"unplugged",
         none,
         [](Served &s, HANDLE) {
             // Going away disconnects the open connection; although the function's disconnect
             // answers with aborted, the read ends with ERROR_DEVICE_NOT_CONNECTED.
             s.server.setPresent(false);
             EXPECT_EQ(s.function.disconnects().size(), 1u);
         },
         ERROR_DEVICE_NOT_CONNECTED,
         {}},
        {"stopped",
         none,
         [](Served &s, HANDLE) {
             s.server.stop();
             EXPECT_EQ(s.function.disconnects().size(), 1u);
         },
         ERROR_DEVICE_NOT_CONNECTED,
         {}},
    };
    // Each case builds a fresh Served under the same name, after the previous one is destroyed at
    // the end of its iteration.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Served served("fn");
        HANDLE handle = served.open();
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        c.before(served);
        Data buffer(4, 0);
        Overlapped read;
        // The ReadFile result is not checked, because both an immediate completion and a pending
        // read end through finish().
        ReadFile(handle, buffer.data(), 4, nullptr, &read.ov);
        c.end(served, handle);
        DWORD bytes = 0;
        EXPECT_EQ(finish(handle, read, bytes), c.error);
        ASSERT_EQ(bytes, c.data.size());
        Data expected = c.data;
        // Bytes past the answer keep the buffer's initial zeros.
        expected.resize(4, 0);
        EXPECT_EQ(buffer, expected);
        EXPECT_TRUE(CloseHandle(handle));
        EXPECT_EQ(served.function.pending(), 0u);
    }
}

/* Opens follow the server: refused while it is away or stopped, and when another server of
 * the process has the name; the files it had stay dead; the function hears of every end. */
TEST(InProcessTransfers, OpensFollowTheServer)
{
    Served served("fn");
    ScriptedFunction other;
    InProcessServer twin(other, "fn");
    // Another server in this process cannot take a name that a running server holds.
    EXPECT_FALSE(twin.start());

    HANDLE first = served.open();
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // Going away disconnects the open handle's connection. New opens then fail with not found,
    // while the old handle stays open but its reads fail at once as not connected.
    served.server.setPresent(false);
    EXPECT_EQ(served.function.disconnects().size(), 1u);
    EXPECT_EQ(served.open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    std::vector<uint8_t> buffer(4, 0);
    Overlapped dead;
    EXPECT_FALSE(ReadFile(first, buffer.data(), 4, nullptr, &dead.ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));

    served.server.setPresent(true);
    // Once presence is back, new opens work, but first stays dead.
    HANDLE second = served.open();
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    Overlapped read;
    ReadFile(second, buffer.data(), 4, nullptr, &read.ov);
    served.function.complete(0, {3});
    DWORD bytes = 0;
    EXPECT_EQ(finish(second, read, bytes), 0u);
    EXPECT_EQ(bytes, 1u);
    EXPECT_TRUE(CloseHandle(second));
    // Closing second disconnects its connection, bringing the count to two.
    EXPECT_EQ(served.function.disconnects().size(), 2u);

    HANDLE third = served.open();
    ASSERT_NE(third, INVALID_HANDLE_VALUE);
    // Stopping disconnects only third's connection, because first was already disconnected.
    served.server.stop();
    EXPECT_EQ(served.function.disconnects().size(), 3u);
    EXPECT_EQ(served.open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(ReadFile(third, buffer.data(), 4, nullptr, &dead.ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));

    /* The name is free again once its server has stopped. */
    EXPECT_TRUE(twin.start());
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(CloseHandle(third));
    // Closing handles of a stopped server disconnects nothing more, and twin's function has not
    // been told of any disconnect.
    EXPECT_EQ(served.function.disconnects().size(), 3u);
    EXPECT_EQ(other.disconnects().size(), 0u);
}

} // namespace
