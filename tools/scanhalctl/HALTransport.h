/*
 * HALTransport: a scan through the HAL service, as the imaging pipeline runs one. The client
 * lays raster blocks over a shared buffer of its own and makes a metadata buffer, has the
 * service open both by name, and asks it to read one page at a time; each filled block is
 * then a piece, described by its block descriptor, and the Operation document of the
 * metadata record gives each side its metadata documents.
 *
 * Decisions: the raster buffer holds kBlockCount blocks of the request's block size; a page
 * larger than that takes several reads (the service stops at a full buffer). Fill levels are
 * cleared before every read, so a block the read did not reach is not taken for data.
 *
 * Ownership: borrows the connection; owns the buffers. Thread rule: thread-bound.
 */
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/oleaut/comptr.h"

#include "interfaces/imaging/IRasterBlocks.h"
#include "interfaces/imaging/IVBuffer.h"

#include "HALConnection.h"
#include "tools/scanlldctl/ScanTransport.h"

namespace scanhalctl {

class HALTransport final : public scanlldctl::ScanTransport
{
public:
    static constexpr ULONG kBlockCount = 16;
    static constexpr ULONGLONG kMetaBufferSize = 0x200000;

    /* The buffers made and opened by the service; nothing with the reason in *error. */
    static std::unique_ptr<HALTransport> create(const HALConnection &hal, size_t blockSize,
                                                std::string *error);
    ~HALTransport() override;

    const char *program() const override { return "scanhalctl"; }
    bool lock(scanlldctl::ReadFailure &failure) override;
    void unlock() override;
    bool supportedSettings(std::string &document, scanlldctl::ReadFailure &failure) override;
    bool setSettings(const std::string &document, bool *adjusted,
                     scanlldctl::ReadFailure &failure) override;
    bool nextPiece(scanlldctl::Piece &piece, scanlldctl::ReadFailure &failure) override;

private:
    struct OwnedPiece {
        std::vector<uint8_t> bytes;
        scanlldctl::Piece piece;
    };

    explicit HALTransport(const HALConnection &hal) : hal_(hal) { }
    bool readPage(scanlldctl::ReadFailure &failure);
    bool clearFillLevels();
    bool takeBlocks(scanlldctl::ReadFailure &failure);
    std::string operationDocument();

    const HALConnection &hal_;
    platform::ComPtr<IRasterBlocks> blocks_;
    platform::ComPtr<IVBuffer> meta_;
    std::u16string rasterName_;
    std::u16string metaName_;
    bool locked_ = false;
    bool jobEnded_ = false;
    std::deque<OwnedPiece> pending_;
    OwnedPiece current_;
};

} // namespace scanhalctl
