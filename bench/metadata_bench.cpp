/*
 * The metadata document of one piece, as the read path asks for it on every piece: from the
 * job's cache (the template and the current settings document parsed once per source and
 * side), against the same document built from freshly loaded documents in the same run (the
 * cache dropped before each call). Raw and JPEG pieces; one document per iteration, so the
 * CPU column is the CPU time per document. The driver object is open on an in-process
 * simulated engine in a temporary world.
 */
#include <memory>

#include <benchmark/benchmark.h>

#include "platform/oleaut/bstr.h"

#include "scanlld/driver/CScannerLLD.h"
#include "sim/engine/engine.h"
#include "sim/server/simulated_scanner.h"
#include "tests/support/temp_world.h"

namespace {

using Desc = WindowDescriptor::Desc;

/* The model's driver object with the job state in reach. */
class BenchLLD : public CScannerLLD
{
public:
    using CScannerLLD::CScannerLLD;
    using CScannerLLD::m_Job;
    using CScannerLLD::m_MetaDataCache;
};

class Bed
{
public:
    Bed()
    {
        scanner_.plug();
        driver = std::make_unique<BenchLLD>(scanner_.interfacePath());
        ready_ = driver->OpenScanner() == 0;
        ScanJob &job = driver->m_Job;
        job.m_ulPageNumber = 1;
        job.m_ulImageNumber = 1;
        job.m_ulJobPage = 1;
        job.setBytesPerLine(2550);
        job.m_Front.lines = 192;
        job.m_Front.streamBytes = 40000;
    }
    ~Bed() { driver.reset(); }

    bool ready() const { return ready_; }
    std::unique_ptr<BenchLLD> driver;

private:
    scanstack::test::TempWorld world_;
    sim::Engine engine_;
    sim::SimulatedScanner scanner_ {engine_, "bench"};
    bool ready_ = false;
};

std::unique_ptr<Bed> g_bed;

WindowDescriptor window(BYTE compressType)
{
    WindowDescriptor desc;
    desc.set(Desc::XRes, WORD(300));
    desc.set(Desc::YRes, WORD(300));
    desc.set(Desc::ADF, BYTE(0xF0));
    desc.set(Desc::ImageComp, BYTE(2));
    desc.set(Desc::CompressType, compressType);
    desc.set(Desc::LineNum, WORD(3300));
    desc.set(Desc::SetCapEx1, BYTE(0x80));
    return desc;
}

/* Arguments: 0 raw, 1 JPEG; cached or not. */
void runPieces(benchmark::State &state, bool cached)
{
    BenchLLD &driver = *g_bed->driver;
    const WindowDescriptor desc = window(static_cast<BYTE>(state.range(0)));
    driver.m_MetaDataCache.Invalidate();
    for (auto _ : state) {
        if (!cached)
            driver.m_MetaDataCache.Invalidate();
        BSTR document = nullptr;
        if (!driver.GenerateMetaData(desc, 64, 8000, false, &document, u"ADF", 0, 0, 0, false))
            return state.SkipWithError("GenerateMetaData failed");
        SysFreeString(document);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MetaDataCached(benchmark::State &state)
{
    runPieces(state, true);
}
BENCHMARK(BM_MetaDataCached)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_MetaDataUncached(benchmark::State &state)
{
    runPieces(state, false);
}
BENCHMARK(BM_MetaDataUncached)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    g_bed = std::make_unique<Bed>();
    if (!g_bed->ready())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_bed.reset();
    return 0;
}
