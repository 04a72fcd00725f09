/*
 * HALTransport: a scan through the HAL service's own object, as scanhalctl runs one. The
 * client makes a metadata buffer beside its raster blocks, has the service open both by
 * name (codes 20 and 21), sets the settings with code 8 and asks the service to read one page
 * at a time; the Operation document comes from the metadata record the service wrote.
 *
 * Ownership: borrows the connection; owns the buffers. Thread rule: thread-bound.
 */
#pragma once

#include <memory>
#include <string>

#include "platform/oleaut/comptr.h"

#include "interfaces/imaging/IVBuffer.h"

#include "RasterBlockTransport.h"

namespace scanhalctl {

class HALTransport final : public RasterBlockTransport
{
public:
    static constexpr ULONGLONG kMetaBufferSize = 0x200000;

    /* The buffers made and opened by the service; nothing with the reason in *error. */
    static std::unique_ptr<HALTransport> create(const HALConnection &hal, size_t blockSize,
                                                std::string *error);
    ~HALTransport() override;

    const char *program() const override { return "scanhalctl"; }
    bool setSettings(const std::string &document, bool *adjusted,
                     scanlldctl::ReadFailure &failure) override;

private:
    explicit HALTransport(const HALConnection &hal) : RasterBlockTransport(hal) { }
    bool readPage(scanlldctl::ReadFailure &failure) override;
    std::string operationDocument();

    platform::ComPtr<IVBuffer> meta_;
    std::u16string metaName_;
};

} // namespace scanhalctl
