/*
 * RasterBlockTransport: what a scan through the HAL service is, whichever client object
 * stands between (the service's own object, or the in-process HAL): the lock and the
 * supported settings as IZBRHAL calls, and a job read page by page into raster blocks that
 * the client lays over a shared buffer of its own. Each filled block is then a piece,
 * described by its block descriptor, and the Result documents of the read's Operation
 * document give each side its metadata documents.
 *
 * Decisions: the raster buffer holds kBlockCount blocks of the request's block size; a page
 * larger than that takes several reads (the service stops at a full buffer). Fill levels and
 * boundaries are cleared before every read, so a block the read did not reach is not taken
 * for data, while an empty piece the read did put in a block (a blank side, which may end
 * its side or page) is a piece like any other. A piece's bytes are not copied: they stay in
 * the block they were read into, which the next read, in a later call, writes again. A block
 * that can't be read, mapped or reached fails the read. A failed read is described by its
 * own result document, the Operation document's last Result, when the service passed one on.
 *
 * Ownership: borrows the connection; owns the raster blocks. Thread rule: thread-bound.
 */
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/oleaut/comptr.h"

#include "interfaces/imaging/IRasterBlocks.h"

#include "HALConnection.h"
#include "tools/scanlldctl/ResultInfo.h"
#include "tools/scanlldctl/ScanTransport.h"

namespace scanhalctl {

/* One Result element of an Operation document: its text, and what it tells of a piece. */
struct OperationResult {
    std::string text;
    std::optional<scanlldctl::ResultInfo> info;
};

class RasterBlockTransport : public scanlldctl::ScanTransport
{
public:
    static constexpr ULONG kBlockCount = 16;

    ~RasterBlockTransport() override;

    bool lock(scanlldctl::ReadFailure &failure) override;
    void unlock() override;
    bool supportedSettings(std::string &document, scanlldctl::ReadFailure &failure) override;
    bool currentSettings(std::string &document, scanlldctl::ReadFailure &failure) override;
    bool nextPiece(scanlldctl::Piece &piece, scanlldctl::ReadFailure &failure) override;

protected:
    explicit RasterBlockTransport(const HALConnection &hal) : hal_(hal) { }

    /* Lays out the raster blocks; false with the reason in *error. */
    bool allocateBlocks(size_t blockSize, std::string *error);
    /* Reads one page into the blocks: clearBlocks, the read, then takeBlocks. */
    virtual bool readPage(scanlldctl::ReadFailure &failure) = 0;
    bool clearBlocks(scanlldctl::ReadFailure &failure);
    /* After a read that answered hr with the Operation document: its pieces, or the failure. */
    bool takeBlocks(HRESULT hr, const std::string &operation, scanlldctl::ReadFailure &failure);

    const HALConnection &hal_;
    platform::ComPtr<IRasterBlocks> blocks_;
    std::u16string rasterName_;
    ULONGLONG rasterSize_ = 0;

private:
    bool settingsOf(LONG code, const char *what, std::string &document,
                    scanlldctl::ReadFailure &failure);
    bool takeFilled(scanlldctl::ReadFailure &failure);
    void attachDocuments(const std::vector<OperationResult> &results);
    /* Gives back the views of the pieces handed out, before a read writes the blocks again. */
    void releaseViews();

    bool locked_ = false;
    bool jobEnded_ = false;
    /* The pieces of the last read, their bytes in views of the blocks they were read into:
     * the blocks are the client's own and only the next read writes them again. */
    std::deque<scanlldctl::Piece> pending_;
    std::vector<BYTE *> views_;
};

/* The driver's "in use by another application", which the service answers as busy. */
inline constexpr DWORD kScannerInUse = 0x8008;
/* The driver's "accepted the settings but adjusted a value". */
inline constexpr DWORD kValueAdjusted = 0x800C;

/* A failed HAL call as a scan failure: the busy answer reads as the scanner in use, a result
 * document of the driver gives its code and description, else the HRESULT is told. */
scanlldctl::ReadFailure halFailure(const char *what, HRESULT hr, const std::string &document = {});

/* The service's answer to the scan's settings: true when taken, also when the driver answered
 * that it adjusted a value to one it allows (*adjusted then), else false with the failure. */
bool settingsTaken(const HalAnswer &answer, bool *adjusted, scanlldctl::ReadFailure &failure);

/* The driver's code and description when the document is a result document with an error
 * code. */
std::optional<scanlldctl::ReadFailure> driverFailure(const std::string &document);

/* The name a buffer object is opened by elsewhere; empty when it has none. */
std::u16string bufferName(IVBuffer *buffer);

} // namespace scanhalctl
