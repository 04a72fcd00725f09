/*
 * The cost of the logging block and the tracer: a disabled entry (level bit clear), an enabled
 * entry formatted and handed to an in-memory sink, and a traced method with tracing off and on.
 */
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/base/winerror.h"

#include "foundation/logging/LogBlock.h"
#include "foundation/trace/FuncTrace.h"

#include "tests/support/temp_world.h"

namespace {

/* Keeps the last entry's text: the cost of handing an entry over, without growth. */
class LastEntrySink : public CLogInterface
{
public:
    void Log(LogEntryClass, DWORD, DWORD, const WCHAR *timestamp, const WCHAR *,
             const WCHAR *text) override
    {
        timestamp_ = timestamp;
        text_ = text;
    }

private:
    std::u16string timestamp_;
    std::u16string text_;
};

class Logger
{
    DECLARE_LOG_BLOCK(u"Bench");

public:
    virtual ~Logger() = default;

    void entry(int value) { LOG_INFO(u"value = %d, name = %s", value, u"scanner"); }

    HRESULT traced(int value)
    {
        HRESULT hr = S_OK;
        FUNC_TRACE(u"traced");
        FUNC_TRACE_RETURN(SetReturnHR, &hr, u"value = %d", value);
        FUNC_TRACE_OUTPUT_PARAMS(u"hr = 0x%08X", &hr, FUNC_TRACE_PARAM_INT);
        return hr;
    }
};

/* A world, a sink and the levels of the run; the block is initialized before timing. */
class Setup
{
public:
    Setup(DWORD feature, DWORD data)
    {
        GetLogInterfacePtr()->Set(std::make_shared<LastEntrySink>());
        LevelWordStore(LevelMapFind(u"Bench"), feature);
        LevelWordStore(LevelMapFind(u"Bench.Data"), data);
        logger.GetLogObject();
    }
    ~Setup() { GetLogInterfacePtr()->Clear(); }

    scanstack::test::TempWorld world;
    Logger logger;
};

void BM_DisabledEntry(benchmark::State &state)
{
    Setup setup(LOG_ENTRY_ERROR, 0);
    int value = 0;
    for (auto _ : state) {
        setup.logger.entry(value++);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DisabledEntry);

void BM_EnabledEntry(benchmark::State &state)
{
    Setup setup(LOG_ENTRY_INFO, 0);
    int value = 0;
    for (auto _ : state)
        setup.logger.entry(value++);
}
BENCHMARK(BM_EnabledEntry);

void BM_TracedCall(benchmark::State &state)
{
    DWORD level = state.range(0) ? DWORD(LOG_ENTRY_INFO) : 0;
    Setup setup(level, level);
    int value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(setup.logger.traced(value++));
}
BENCHMARK(BM_TracedCall)->ArgName("tracing")->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
