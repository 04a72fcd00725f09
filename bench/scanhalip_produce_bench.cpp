/*
 * The in-process HAL's share of one page: Produce of a duplex page whose metadata record
 * carries a 1 MiB stream image, from a HAL in the same process whose Read only copies the
 * record into the metadata buffer, against the same bytes copied plainly in the same run
 * (into the buffer and out to the two sides, the copies any delivery makes). One page per
 * iteration, so the CPU column is the CPU time per page beside the wall time.
 */
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/com/class_factory.h"
#include "platform/com/com_object.h"
#include "platform/com/objbase.h"
#include "platform/oleaut/comptr.h"

#include "interfaces/hal/IZBRHAL.h"
#include "interfaces/hal/ZBRHALCodes.h"
#include "interfaces/imaging/IRasterBlocks.h"
#include "interfaces/imaging/IVBuffer.h"
#include "interfaces/imaging/MetaVBufferHeader.h"

#include "bench/run_in_temp_world.h"
#include "peers/imaging/register/ImagingRegistration.h"
#include "scanhalip/inproc/BracedGuidText.h"
#include "scanhalip/inproc/CZBRHALScannerInProc.h"

namespace {

constexpr CLSID kBenchHAL = platform::guidFromText("5D1B7E30-2C84-4F6A-8E95-1B3C5D7F9A01");
constexpr size_t kImageBytes = 1 << 20;

/* A page's record: header, an Operation text of about 4 KiB, the image. */
std::vector<BYTE> PageRecord()
{
    std::u16string xml = u"<Operation>";
    while (xml.size() < 2000)
        xml += u"<Result><Address><Page>1</Page><Side>Both</Side></Address></Result>";
    xml += u"</Operation>";
    const uint64_t xmlSize = (xml.size() + 1) * sizeof(char16_t);
    const MetaVBufferHeader header {40, xmlSize, 40 + xmlSize, kImageBytes, META_SIDE_BOTH};
    std::vector<BYTE> record(40 + xmlSize + kImageBytes, 0x5A);
    std::memcpy(record.data(), &header, sizeof header);
    std::memcpy(record.data() + 40, xml.c_str(), xmlSize);
    return record;
}

/* The HAL: Read copies the page's record into the metadata buffer it keeps open. */
class BenchHAL : public platform::ComObject<platform::DispatchNotImplemented<IZBRHAL>>
{
public:
    HRESULT STDMETHODCALLTYPE LockScanner(LONG, LONG *lpStatus, DWORD) override
    {
        *lpStatus = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnlockScanner(LONG *) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Control(LONG, BSTR, BSTR *, VARIANT *, VARIANT *) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Read(BSTR, BSTR strMeta, LONG) override
    {
        if (!meta_) {
            CoCreateInstance(CLSID_VBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVBuffer,
                             reinterpret_cast<void **>(&meta_));
            if (!meta_ || FAILED(meta_->SetName(strMeta)))
                return E_FAIL;
        }
        BYTE *view = nullptr;
        if (FAILED(meta_->Map(0, record_.size(), &view)))
            return E_FAIL;
        std::memcpy(view, record_.data(), record_.size());
        return meta_->Unmap(view);
    }

private:
    const std::vector<BYTE> record_ = PageRecord();
    platform::ComPtr<IVBuffer> meta_;
};

class BenchHALClass : public platform::ComObject<IClassFactory>
{
public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *, REFIID riid, void **ppv) override
    {
        return hal_->QueryInterface(riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    platform::ComPtr<BenchHAL> hal_ {new BenchHAL};
};

platform::ComPtr<IRasterBlocks> NewPayload()
{
    platform::ComPtr<IRasterBlocks> blocks;
    CoCreateInstance(CLSID_RasterBlocks, nullptr, CLSCTX_INPROC_SERVER, IID_IRasterBlocks,
                     reinterpret_cast<void **>(&blocks));
    if (blocks)
        blocks->Allocate(1, 4096);
    return blocks;
}

void BM_ProducePage(benchmark::State &state)
{
    CZBRHALScannerInProc object;
    const std::u16string request = u"<HAL_CLSID>" + BracedGuidText(kBenchHAL) + u"</HAL_CLSID>";
    platform::UniqueBstr open(SysAllocString(request.c_str()));
    platform::UniqueBstr settings(SysAllocString(u"<Settings/>"));
    BSTR out = nullptr;
    VARIANT in;
    VARIANT bufOut;
    VariantInit(&in);
    VariantInit(&bufOut);
    LONG status = 0;
    if (object.raw_Control(ZBRHAL_CC_OPEN, open.get(), &out, &in, &bufOut) != S_OK
        || object.raw_LockScanner(1, &status, 5000) != S_OK
        || object.Configure(0, nullptr, 0, nullptr, settings.get()) != S_OK) {
        state.SkipWithError("the in-process HAL did not bind the bench HAL");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        platform::ComPtr<IRasterBlocks> blocks = NewPayload();
        state.ResumeTiming();
        if (object.Produce(blocks) != S_OK) {
            state.SkipWithError("Produce failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}
BENCHMARK(BM_ProducePage)->Unit(benchmark::kMicrosecond);

/* The reference: the record into a buffer, the image out to two sides. */
void BM_PlainCopyOfThePage(benchmark::State &state)
{
    const std::vector<BYTE> record = PageRecord();
    std::vector<BYTE> shared(record.size());
    for (auto _ : state) {
        std::memcpy(shared.data(), record.data(), record.size());
        const BYTE *image = shared.data() + (record.size() - kImageBytes);
        std::vector<BYTE> front(image, image + kImageBytes / 2);
        std::vector<BYTE> back(image + kImageBytes / 2, image + kImageBytes);
        benchmark::DoNotOptimize(front.data());
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}
BENCHMARK(BM_PlainCopyOfThePage)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    DWORD cookie = 0;
    return scanstack::bench::runInTempWorld(argc, argv, [&cookie] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        imaging::registerImagingFramework();
        platform::ComPtr<BenchHALClass> served(new BenchHALClass);
        served->Release();
        CoRegisterClassObject(kBenchHAL, served, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    });
}
