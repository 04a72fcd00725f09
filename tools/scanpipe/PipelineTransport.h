/*
 * PipelineTransport: a scan as the imaging pipeline runs one through the in-process HAL. The
 * pipeline's buffer management has the service open the raster blocks' buffer (CreateMMFile,
 * ReleaseMMFile), the job's settings go to Configure, and each page is one Produce into the
 * raster blocks, the Payload, whose descriptor then holds the page's Operation document.
 *
 * Decisions: a lock the service refuses because another client holds the scanner is tried
 * again while the wait allows. The Payload's metadata is cleared before every Produce, so a
 * page that brought none does not pass for the one before. The settings go once, through
 * Configure; when it answers that the driver failed, the current settings read before and
 * after tell settings taken with an adjusted value (changed) from refused ones (unchanged).
 *
 * Ownership: borrows the connection and the wait; owns the raster blocks.
 * Thread rule: thread-bound.
 */
#pragma once

#include <memory>
#include <string>

#include "platform/oleaut/comptr.h"

#include "interfaces/module/IZBRMemMgr.h"
#include "interfaces/module/IZBRModule.h"

#include "BusyWait.h"
#include "tools/scanhalctl/RasterBlockTransport.h"

namespace scanpipe {

class PipelineTransport final : public scanhalctl::RasterBlockTransport
{
public:
    /* The blocks made and their buffer opened by the service; nothing with the reason. */
    static std::unique_ptr<PipelineTransport> create(const scanhalctl::HALConnection &hal,
                                                     size_t blockSize, BusyWait &wait,
                                                     std::string *error);
    ~PipelineTransport() override;

    const char *program() const override { return "scanpipe"; }
    bool lock(scanlldctl::ReadFailure &failure) override;
    bool setSettings(const std::string &document, bool *adjusted,
                     scanlldctl::ReadFailure &failure) override;

private:
    PipelineTransport(const scanhalctl::HALConnection &hal, BusyWait &wait)
        : RasterBlockTransport(hal), wait_(wait)
    {
    }
    bool readPage(scanlldctl::ReadFailure &failure) override;

    BusyWait &wait_;
    platform::ComPtr<IZBRModule> module_;
    platform::ComPtr<IZBRMemMgr> memory_;
    bool opened_ = false;
};

} // namespace scanpipe
