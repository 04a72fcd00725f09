/*
 * The engine's public surface: connections, transfer entry points, scripting and
 * inspection. Each entry takes the engine lock, gathers its effects, and runs them after
 * unlocking.
 */
#include "sim/engine/engine.h"

#include <algorithm>

#include "platform/base/winerror.h"
#include "platform/world/world.h"

#include "sim/engine/engine_impl.h"
#include "sim/engine/inquiry.h"

namespace sim {

namespace {

// An empty path yields an empty path, which leaves NVRAM unpersisted; a relative path such as
// "data/nv.bin" becomes platform::world::root() / "data/nv.bin", and an absolute path is kept as
// given.
std::filesystem::path nvramFile(const std::string &path)
{
    if (path.empty())
        return {};
    std::filesystem::path p(path);
    return p.is_absolute() ? p : platform::world::root() / p;
}

} // namespace

// The initialisers run in Impl's member declaration order, so scanner and nvram are built before
// table takes them. They read options.nvramPath rather than o, because o has already been moved
// into options.
Engine::Impl::Impl(EngineOptions o)
    : options(std::move(o)), nvram(nvramFile(options.nvramPath)),
      table(options.generation, scanner, nvram), start(std::chrono::steady_clock::now())
{
    // The inquiry record and reset behaviour are set only after table has been built, so they
    // reach the scanner state that table was given.
    scanner.inquiry = defaultInquiry(options.generation);
    scanner.unitAttentionOnReset = options.unitAttentionOnReset;
}

Engine::Engine(EngineOptions options) : impl_(std::make_unique<Impl>(std::move(options)))
{
}

Engine::~Engine()
{
    // The timer is stopped first so that no delayed unplug or plug runs against an Impl that is
    // being torn down. Only then are the remaining transfers collected.
    impl_->timer.stop();
    std::vector<Impl::Pending> pending;
    {
        std::lock_guard lock(impl_->mutex);
        // nullopt takes the pending transfers of every connection. They are completed after the
        // lock is released, because a completion must never run under the mutex.
        pending = impl_->takePending(std::nullopt);
    }
    for (auto &p : pending)
        p.done(ERROR_OPERATION_ABORTED, 0, {});
}

uint32_t Engine::connect(uint64_t &connection)
{
    std::lock_guard lock(impl_->mutex);
    // While unplugged, no new connection can be opened.
    if (!impl_->present)
        return ERROR_FILE_NOT_FOUND;
    connection = impl_->nextConnection++;
    // Each connection records the epoch it was made in. This is how connections opened before an
    // unplug are told apart after the reconnect.
    impl_->connections[connection] = impl_->epoch;
    return 0;
}

void Engine::disconnect(uint64_t connection)
{
    std::vector<Impl::Pending> pending;
    {
        std::lock_guard lock(impl_->mutex);
        // Only this connection's pending transfers are taken. They are aborted outside the lock,
        // and afterwards the id is no longer known.
        pending = impl_->takePending(connection);
        impl_->connections.erase(connection);
    }
    for (auto &p : pending)
        p.done(ERROR_OPERATION_ABORTED, 0, {});
}

void Engine::submit(uint64_t connection, uint64_t transferId, TransferRequest request,
                    TransferDone done)
{
    // Capturing by reference is valid because withEffects runs the work before returning.
    impl_->withEffects(
        [&](Effects &fx) { impl_->submitLocked(connection, transferId, request, done, fx); });
}

void Engine::cancel(uint64_t connection, uint64_t transferId)
{
    std::optional<Impl::Pending> found;
    {
        std::lock_guard lock(impl_->mutex);
        auto take = [&](auto &list) {
            for (auto it = list.begin(); it != list.end(); ++it) {
                if (it->connection == connection && it->id == transferId) {
                    found = std::move(*it);
                    list.erase(it);
                    return true;
                }
            }
            return false;
        };
        // The lists are searched in order, and || stops at the first list that held the transfer.
        // An id that no list holds is ignored.
        take(impl_->bulkInReads) || take(impl_->interruptReads) || take(impl_->parked);
    }
    if (found)
        found->done(ERROR_OPERATION_ABORTED, 0, {});
}

void Engine::setPresenceListener(std::function<void(bool present)> listener)
{
    std::lock_guard lock(impl_->mutex);
    impl_->presenceListener = std::move(listener);
}

void Engine::setAnswerAheadListener(std::function<void(const AnswerAhead &)> listener)
{
    std::lock_guard lock(impl_->mutex);
    impl_->answerAheadListener = std::move(listener);
}

Generation Engine::generation() const
{
    return impl_->options.generation;
}

/* ---- Fault injection ---- */

void Engine::addRule(const InjectionRule &rule)
{
    std::lock_guard lock(impl_->mutex);
    impl_->rules.add(rule);
}

void Engine::clearRules()
{
    std::lock_guard lock(impl_->mutex);
    impl_->rules.clear();
}

size_t Engine::ruleCount() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->rules.size();
}

void Engine::unplug(std::optional<std::chrono::milliseconds> reconnectAfter,
                    std::chrono::milliseconds after)
{
    std::optional<uint32_t> reconnect;
    if (reconnectAfter)
        reconnect = uint32_t(reconnectAfter->count());
    // The work captures the raw Impl pointer and a copy of reconnect, because it may run later on
    // the timer thread. The destructor stops that thread before Impl is freed.
    auto work = [impl = impl_.get(), reconnect](Effects &fx) { impl->unplugLocked(reconnect, fx); };
    if (after.count() > 0)
        impl_->runLater(after, work);
    else
        impl_->withEffects(work);
}

void Engine::plug(std::chrono::milliseconds after)
{
    auto work = [impl = impl_.get()](Effects &fx) { impl->plugLocked(fx); };
    if (after.count() > 0)
        impl_->runLater(after, work);
    else
        impl_->withEffects(work);
}

bool Engine::present() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->present;
}

void Engine::queueStaleBytes(std::vector<uint8_t> bytes)
{
    impl_->withEffects([&](Effects &fx) {
        Impl::Packet p;
        // The packet keeps serial 0, which marks it as stale bytes that answer no command.
        p.bytes = SharedBytes::own(std::move(bytes));
        impl_->bulkIn.push_back(std::move(p));
        // Serving at once lets a bulk-in read that is already waiting take these bytes now.
        impl_->serveBulkIn(fx);
    });
}

void Engine::setEndlessStream(bool on)
{
    impl_->withEffects([&](Effects &fx) {
        impl_->endlessStream = on;
        // Serving right away means reads that are already waiting receive the endless bytes as
        // soon as the stream is switched on.
        impl_->serveBulkIn(fx);
    });
}

/* ---- Scenario helpers ---- */

void Engine::setCondition(Condition condition, bool on)
{
    std::lock_guard lock(impl_->mutex);
    // Ready clears every sticky condition whatever `on` is. Unit attention is held in its own
    // flag, so Ready leaves it alone.
    if (condition == Condition::Ready)
        impl_->scanner.conditions.fill(false);
    else if (condition == Condition::UnitAttention)
        impl_->scanner.unitAttention = on;
    else
        impl_->scanner.conditions[size_t(condition)] = on;
}

void Engine::notReady(uint32_t queries)
{
    std::lock_guard lock(impl_->mutex);
    // The value replaces any count still left; it is not added to it.
    impl_->scanner.notReadyCount = queries;
}

void Engine::lampWarming(uint32_t reads)
{
    std::lock_guard lock(impl_->mutex);
    impl_->scanner.lampWarmingReads = reads;
}

void Engine::calibrationSheet(bool inserted)
{
    std::lock_guard lock(impl_->mutex);
    impl_->scanner.calibrationSheet = inserted;
}

void Engine::loadSheets(std::vector<Sheet> sheets)
{
    std::lock_guard lock(impl_->mutex);
    // Clearing paper ends the unlimited default supply, so the feeder empties once the loaded
    // sheets are used.
    impl_->scanner.paper = false;
    impl_->scanner.feeder.insert(impl_->scanner.feeder.end(), sheets.begin(), sheets.end());
}

void Engine::placeOnFlatbed(Sheet sheet)
{
    std::lock_guard lock(impl_->mutex);
    impl_->scanner.flatbed = sheet;
}

size_t Engine::sheetsInFeeder() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->scanner.feeder.size();
}

void Engine::pressButton(const std::vector<uint8_t> &indices, bool longPress, uint8_t function)
{
    std::array<uint8_t, 16> record {};
    // Capping n at 15 keeps the indices within bytes 1 to 15 of the 16-byte record.
    size_t n = std::min<size_t>(indices.size(), 15);
    // For example, a short press with indices {2, 5} gives byte 0 = 0x82, bytes 1 and 2 = 2 and 5,
    // and the function in byte 6. A long press with 7 indices gives 0x80 | 0x40 | 7 = 0xC7.
    record[0] = uint8_t(0x80 | (longPress ? 0x40 : 0) | (n & 0x0F));
    for (size_t i = 0; i < n; ++i)
        record[1 + i] = indices[i];
    // With six or more indices, byte 6 already holds an index, so the function is not written.
    if (n < 6)
        record[6] = function;
    impl_->withEffects([&](Effects &fx) {
        // Only the first 7 bytes of the record are shown in the button status.
        std::copy_n(record.begin(), 7, impl_->scanner.buttonStatus.begin());
        impl_->interruptRecords.push_back(record);
        impl_->serveInterrupt(fx);
    });
}

void Engine::editState(const std::function<void(ScannerState &)> &change)
{
    std::lock_guard lock(impl_->mutex);
    // The change runs while the engine mutex is held, so it must not call back into this Engine.
    change(impl_->scanner);
}

void Engine::setHandler(uint8_t opcode, std::optional<uint16_t> dataType,
                        CommandTable::Handler handler)
{
    std::lock_guard lock(impl_->mutex);
    impl_->table.setHandler(opcode, dataType, std::move(handler));
}

/* ---- Inspection ---- */

std::vector<CommandRecord> Engine::commandLog() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->log.records();
}

std::string Engine::commandLogText() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->log.dump();
}

void Engine::clearCommandLog()
{
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
}

uint32_t Engine::violations() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->violations;
}

std::vector<std::string> Engine::violationReasons() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->violationReasons;
}

ScannerState Engine::state() const
{
    std::lock_guard lock(impl_->mutex);
    // The result is a copy of the scanner state taken under the lock. Later changes to the engine
    // do not alter it.
    return impl_->scanner;
}

std::vector<uint8_t> Engine::window() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->scanner.window;
}

std::optional<std::vector<uint8_t>> Engine::block(uint16_t dataType, uint16_t channel) const
{
    std::lock_guard lock(impl_->mutex);
    // Blocks are keyed by data type and channel. When nothing has been stored under that pair, the
    // result is nullopt.
    auto it = impl_->scanner.blocks.find({dataType, channel});
    if (it == impl_->scanner.blocks.end())
        return std::nullopt;
    return it->second;
}

NvramRecord Engine::nvram() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->nvram.record();
}

} // namespace sim
