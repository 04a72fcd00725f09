/*
 * PipelineTransport: the pipeline's buffer management, Configure and one Produce per page.
 */
#include "PipelineTransport.h"

#include <limits>

#include "platform/oleaut/bstr.h"
#include "platform/text/utf.h"

#include "interfaces/hal/ZBRHALCodes.h"
#include "interfaces/imaging/IRasterBlockDescriptor.h"

#include "tools/scanlldctl/LLDClient.h"

namespace scanpipe {

using scanlldctl::ReadFailure;

// The object is built before the interfaces are queried. On any failure the returned nullptr
// destroys it, and because opened_ is still false, nothing is released.
std::unique_ptr<PipelineTransport> PipelineTransport::create(const scanhalctl::HALConnection &hal,
                                                             size_t blockSize, BusyWait &wait,
                                                             std::string *error)
{
    std::unique_ptr<PipelineTransport> transport(new PipelineTransport(hal, wait));
    HRESULT hr
        = hal.hal()->QueryInterface(IID_IZBRModule, reinterpret_cast<void **>(&transport->module_));
    // IZBRMemMgr is queried only once IZBRModule was found, so hr holds the first failure.
    if (SUCCEEDED(hr))
        hr = hal.hal()->QueryInterface(IID_IZBRMemMgr,
                                       reinterpret_cast<void **>(&transport->memory_));
    if (FAILED(hr)) {
        *error = "the in-process HAL is no pipeline module (" + scanhalctl::resultText(hr) + ")";
        return nullptr;
    }
    // The size check must come after allocateBlocks, which sets rasterSize_. For example, a 3 GiB
    // raster is above LONG's 2147483647 and is refused here before CreateMMFile is called.
    if (!transport->allocateBlocks(blockSize, error))
        return nullptr;
    /* The pipeline's buffer management names sizes in 32 signed bits. */
    if (transport->rasterSize_ > static_cast<ULONGLONG>(std::numeric_limits<LONG>::max())) {
        *error = "the raster blocks are too large for the pipeline; choose a smaller block size";
        return nullptr;
    }
    platform::UniqueBstr name(SysAllocString(transport->rasterName_.c_str()));
    hr = transport->memory_->CreateMMFile(name.get(), static_cast<LONG>(transport->rasterSize_));
    if (hr != S_OK) {
        *error = "the service can't open the raster buffer (" + scanhalctl::resultText(hr) + ")";
        return nullptr;
    }
    // This is set only once the service has opened the buffer, so the destructor releases only a
    // buffer that was really opened, under the same rasterName_.
    transport->opened_ = true;
    return transport;
}

PipelineTransport::~PipelineTransport()
{
    if (opened_) {
        platform::UniqueBstr name(SysAllocString(rasterName_.c_str()));
        memory_->ReleaseMMFile(name.get());
    }
}

// Only a refusal with kScannerInUse is tried again, after retry's pause; any other failure returns
// at once. When the wait runs out, failure keeps the last refusal.
bool PipelineTransport::lock(ReadFailure &failure)
{
    for (;;) {
        if (RasterBlockTransport::lock(failure))
            return true;
        if (!wait_.retry(failure.code == scanhalctl::kScannerInUse))
            return false;
    }
}

bool PipelineTransport::setSettings(const std::string &document, bool *adjusted,
                                    ReadFailure &failure)
{
    *adjusted = false;
    /* Configure keeps the driver's answer to itself, and a refusal commits nothing: current
     * settings that changed under a failed Configure were taken with a value adjusted. */
    std::string before;
    // A throwaway failure, so a current settings read that fails cannot overwrite the caller's
    // failure. If the first read fails, known is false and no adjustment can be inferred.
    ReadFailure unread;
    const bool known = currentSettings(before, unread);
    platform::UniqueBstr settings(SysAllocString(platform::toUtf16(document).c_str()));
    const HRESULT hr = module_->Configure(0, nullptr, 0, nullptr, settings.get());
    if (hr == S_OK)
        return true;
    failure = scanhalctl::halFailure("the settings", hr);
    std::string after;
    *adjusted
        = hr == ZBRHAL_RC_LLD_FAILED && known && currentSettings(after, unread) && after != before;
    return *adjusted;
}

bool PipelineTransport::readPage(ReadFailure &failure)
{
    platform::ComPtr<IRasterBlockDescriptor> payload;
    // The blocks are cleared first, and a failure to clear them ends the page before Produce is
    // called.
    if (!clearBlocks(failure))
        return false;
    if (FAILED(blocks_.QueryInterface(&payload)) || FAILED(payload->SetMetadata(nullptr))) {
        failure = {0, "the Payload's metadata can't be cleared"};
        return false;
    }
    // The metadata is read whatever Produce answered, and takeBlocks decides from hr together with
    // the Operation text.
    const HRESULT hr = module_->Produce(blocks_);
    BSTR operation = nullptr;
    payload->GetMetadata(&operation);
    return takeBlocks(hr, scanlldctl::takeText(operation), failure);
}

} // namespace scanpipe
