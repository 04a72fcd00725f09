/*
 * The cost of one enabled log entry through the diagnostics sink: the block's level test,
 * formatting and time stamp, the sink's Log, and the emitter's line written to
 * <world>/Log/Diag.log. The configuration server and the emitter are the real peers from the
 * bin folder, registered in a temporary world.
 */
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include <benchmark/benchmark.h>

#include "platform/base/winerror.h"
#include "platform/module/library.h"
#include "platform/text/utf.h"
#include "platform/world/shell_folders.h"
#include "platform/world/world.h"

#include "foundation/diag/DiagSink.h"
#include "foundation/logging/LogBlock.h"

#include "tests/support/temp_world.h"

namespace {

class BenchLogger
{
    DECLARE_LOG_BLOCK(u"Bench Feature");

public:
    virtual ~BenchLogger() = default;
    void entry(int i) { LOG_INFO(u"entry %d of %s: 0x%08X", i, u"the benchmark", 0xBEEFu); }
};

/* Registers the server and writes a configuration that enables the feature and names a
 * trusted copy of the emitter; false when a peer is missing. */
bool prepareWorld(const std::filesystem::path &world)
{
    const std::filesystem::path bin = scanstack::test::binDir();
    HMODULE server = LoadLibraryW(platform::toUtf16((bin / "OrvDiagConfig.dll").string()).c_str());
    auto registerServer = server
        ? reinterpret_cast<HRESULT (*)()>(GetProcAddress(server, "DllRegisterServer"))
        : nullptr;
    if (!registerServer || FAILED(registerServer()))
        return false;
    std::error_code ec;
    const std::filesystem::path emitter = world / "emit" / "OrvDiagEmit.dll";
    std::filesystem::create_directories(emitter.parent_path(), ec);
    if (!std::filesystem::copy_file(bin / "OrvDiagEmit.dll", emitter, ec))
        return false;
    chmod(emitter.c_str(), 0755);
    WCHAR data[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, data);
    const std::filesystem::path config = platform::world::fromWindowsPath(
        std::u16string(data) + u"\\Pelmora\\Diagnostics\\DiagConfig.ini");
    std::filesystem::create_directories(config.parent_path(), ec);
    std::ofstream(config) << "[Emitter]\nPath=" << emitter.string()
                          << "\n[Pelmora/VUZODIZ]\nBench Feature=7\n";
    return true;
}

void BM_EnabledEntryToEmitter(benchmark::State &state)
{
    scanstack::test::TempWorld world;
    if (!prepareWorld(world.path())) {
        state.SkipWithError("the diagnostics peers are missing from the bin folder");
        return;
    }
    StartDiagSink(u"Pelmora", u"VUZODIZ");
    BenchLogger logger;
    int i = 0;
    for (auto _ : state)
        logger.entry(++i);
    StopDiagSink();
    const auto written = std::filesystem::file_size(world.path() / "Log" / "Diag.log");
    if (written == 0)
        state.SkipWithError("nothing reached the emitter");
    state.counters["bytes/entry"] = static_cast<double>(written) / static_cast<double>(i);
}
BENCHMARK(BM_EnabledEntryToEmitter);

} // namespace

BENCHMARK_MAIN();
