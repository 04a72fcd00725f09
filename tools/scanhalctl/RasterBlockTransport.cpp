/*
 * RasterBlockTransport: the lock, the supported settings, and the pieces of each page read
 * into the raster blocks.
 */
#include "RasterBlockTransport.h"

#include <map>
#include <unistd.h>

#include "platform/com/objbase.h"
#include "platform/oleaut/bstr.h"

#include "interfaces/imaging/IRasterBlockDescriptor.h"

#include "tools/scanlldctl/ElementTexts.h"
#include "tools/scanlldctl/LLDClient.h"
#include "tools/scanlldctl/XmlTree.h"

namespace scanhalctl {

using scanlldctl::kBoundaryJob;
using scanlldctl::Piece;
using scanlldctl::ReadFailure;
using scanlldctl::ResultInfo;

namespace {

// Passed to LockScanner as the longest wait for the lock, in milliseconds.
constexpr DWORD kLockWaitMs = 5000;

// The HRESULT is dropped: the value starts at -1, so a property the call leaves unwritten reads as
// -1.
LONG property(IRasterBlockDescriptor *descriptor, RasterBlockProperty which)
{
    LONG value = -1;
    descriptor->GetProperty(which, &value);
    return value;
}

/* What the scan needs of a block, from its descriptor. */
ResultInfo blockInfo(IRasterBlockDescriptor *descriptor)
{
    static const char *const sides[] = {"Front", "Back", "Both"};
    static const char *const pixels[] = {"RGB", "BGR", "SingleChannel"};
    static const char *const genders[] = {"BlackIsZero", "WhiteIsZero"};
    // Maps an index into its table, and any value outside it, such as the -1 of an unread
    // property, to an empty string: RBP_Pixels 2 gives "SingleChannel", 3 gives "".
    auto named = [](LONG value, const char *const *names, LONG count) {
        return value >= 0 && value < count ? std::string(names[value]) : std::string();
    };
    ResultInfo info;
    info.side = named(property(descriptor, RBP_Side), sides, 3);
    info.jpeg = property(descriptor, RBP_Compression) == 1;
    info.pixels = named(property(descriptor, RBP_Pixels), pixels, 3);
    info.gender = named(property(descriptor, RBP_PixelGender), genders, 2);
    info.bytesPerLine = property(descriptor, RBP_BytesPerLine);
    info.bitsPerPixel = property(descriptor, RBP_BitsPerPixel);
    info.width = property(descriptor, RBP_Width);
    info.length = property(descriptor, RBP_Length);
    const LONG linesPerSide = property(descriptor, RBP_LinesPerSide);
    // A descriptor that gives 0 or less, including an unread -1, falls back to 16 lines.
    info.linesPerSide = linesPerSide > 0 ? linesPerSide : 16;
    return info;
}

/* The Result elements of an Operation document, as documents of their own, each with what
 * it tells, read from the one parse. Each is taken as the service wrote it: writing the
 * parsed Results out again would cost the client as much as the parse. */
std::vector<OperationResult> resultsOf(const std::string &operation)
{
    std::vector<OperationResult> results;
    scanlldctl::XmlTree tree(operation);
    // An unparsable document gives no results, so takeBlocks falls back to the HRESULT and
    // attachDocuments attaches nothing.
    if (!tree.ready())
        return results;
    const std::vector<xmlNodePtr> selected = tree.select(nullptr, "/Operation/Result");
    std::vector<xmlNodePtr> children;
    for (xmlNodePtr child = tree.root()->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            children.push_back(child);
    // The written texts are indexed like children, so they are dropped when the counts differ and
    // each Result is dumped from the tree instead.
    auto written = scanlldctl::childElementTexts(operation);
    if (written && written->size() != children.size())
        written.reset();
    auto next = selected.begin();
    // Walks the children and the selected Results together: a child that is not the next selected
    // one is skipped, and i keeps the child and its written text in step.
    for (size_t i = 0; i < children.size() && next != selected.end(); ++i) {
        if (children[i] != *next)
            continue;
        ++next;
        results.push_back(
            {written ? std::string((*written)[i]) : scanlldctl::XmlTree::dumpNode(children[i]),
             scanlldctl::resultInfoOf(children[i])});
    }
    return results;
}

} // namespace

ReadFailure halFailure(const char *what, HRESULT hr, const std::string &document)
{
    // Busy wins over any document: it always reads as kScannerInUse.
    if (hr == ZBRHAL_RC_BUSY)
        return {kScannerInUse, std::string(what) + ": the scanner is busy with another client"};
    if (auto driver = driverFailure(document))
        return *driver;
    // Code 0 marks a failure that carries no driver code.
    return {0, std::string(what) + " answered " + resultText(hr)};
}

bool settingsTaken(const HalAnswer &answer, bool *adjusted, ReadFailure &failure)
{
    *adjusted = false;
    if (answer.hr == S_OK)
        return true;
    failure = halFailure("the settings", answer.hr, answer.text);
    *adjusted = failure.code == kValueAdjusted;
    return *adjusted;
}

std::optional<ReadFailure> driverFailure(const std::string &document)
{
    // A document without an error code is not a failure, so callers fall back to the HRESULT.
    if (!scanlldctl::hasResultCode(document))
        return std::nullopt;
    return ReadFailure {scanlldctl::resultCode(document), scanlldctl::resultDescription(document)};
}

std::u16string bufferName(IVBuffer *buffer)
{
    BSTR name = nullptr;
    // A failed call or a null name both give an empty name; the BSTR the call returns is freed
    // here.
    if (FAILED(buffer->GetName(&name)) || !name)
        return {};
    std::u16string text(name, SysStringLen(name));
    SysFreeString(name);
    return text;
}

bool RasterBlockTransport::allocateBlocks(size_t blockSize, std::string *error)
{
    // Each step runs only if the ones before succeeded, so the first failing HRESULT is the one
    // reported. rasterName_ is set only when every step succeeded.
    HRESULT hr = CoCreateInstance(CLSID_RasterBlocks, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IRasterBlocks, reinterpret_cast<void **>(&blocks_));
    if (SUCCEEDED(hr))
        hr = blocks_->Allocate(kBlockCount, static_cast<ULONG>(blockSize));
    platform::ComPtr<IUnknown> buffer;
    if (SUCCEEDED(hr))
        hr = blocks_->GetBuffer(&buffer);
    platform::ComPtr<IVBuffer> raster;
    if (SUCCEEDED(hr))
        hr = buffer.QueryInterface(&raster);
    if (SUCCEEDED(hr))
        hr = raster->GetSize(&rasterSize_);
    if (FAILED(hr)) {
        *error = "can't make the raster blocks (" + resultText(hr) + ")";
        return false;
    }
    rasterName_ = bufferName(raster);
    return true;
}

bool RasterBlockTransport::lock(ReadFailure &failure)
{
    LONG status = 0;
    // The process ID names the lock's owner. Only S_OK counts as locked, so any other success code
    // is a failure too.
    const HRESULT hr = hal_.hal()->LockScanner(static_cast<LONG>(getpid()), &status, kLockWaitMs);
    locked_ = hr == S_OK;
    if (!locked_)
        failure = halFailure("the lock", hr);
    return locked_;
}

void RasterBlockTransport::unlock()
{
    LONG status = 0;
    // Unlocks only after a successful lock. Clearing locked_ makes a second unlock do nothing.
    if (locked_)
        hal_.hal()->UnlockScanner(&status);
    locked_ = false;
}

bool RasterBlockTransport::settingsOf(LONG code, const char *what, std::string &document,
                                      ReadFailure &failure)
{
    HalAnswer settings = hal_.control(code);
    if (settings.hr != S_OK) {
        // No document is passed, so a failure here is always told by the busy answer or the
        // HRESULT.
        failure = halFailure(what, settings.hr);
        return false;
    }
    document = std::move(settings.text);
    return true;
}

bool RasterBlockTransport::supportedSettings(std::string &document, ReadFailure &failure)
{
    return settingsOf(ZBRHAL_CC_GET_SUPPORTED, "the supported settings", document, failure);
}

bool RasterBlockTransport::currentSettings(std::string &document, ReadFailure &failure)
{
    return settingsOf(ZBRHAL_CC_GET_CURRENT, "the current settings", document, failure);
}

RasterBlockTransport::~RasterBlockTransport()
{
    // Unmaps the views of pieces still handed out. views_ is empty when no block was mapped, so
    // blocks_ is not touched then.
    releaseViews();
}

bool RasterBlockTransport::nextPiece(Piece &piece, ReadFailure &failure)
{
    // Reads only once the last read's pieces are used up. Once a piece at the job boundary was
    // taken, asking past it fails rather than starting a read.
    while (pending_.empty()) {
        if (jobEnded_) {
            failure = {0, "the service reported no more pieces after the job ended"};
            return false;
        }
        if (!readPage(failure))
            return false;
    }
    // The piece's bytes stay mapped until clearBlocks, at the start of the next read, unmaps them,
    // so a piece must be used before the call that drains pending_.
    piece = std::move(pending_.front());
    pending_.pop_front();
    return true;
}

void RasterBlockTransport::releaseViews()
{
    for (BYTE *view : views_)
        blocks_->UnmapBlock(view);
    views_.clear();
}

bool RasterBlockTransport::clearBlocks(ReadFailure &failure)
{
    releaseViews();
    /* The boundary too: a block the read used for an empty piece (a blank side) keeps fill
     * level 0 and is told from an unused one by its boundary. */
    platform::ComPtr<IRasterBlockDescriptor> descriptor;
    // The walk stops at the first block that can't be reset.
    bool cleared = SUCCEEDED(blocks_.QueryInterface(&descriptor)) && SUCCEEDED(blocks_->First());
    if (cleared) {
        do {
            cleared = SUCCEEDED(blocks_->SetFillLevel(0)) && SUCCEEDED(descriptor->SetBoundary(0));
        } while (cleared && blocks_->Next() == S_OK);
    }
    if (!cleared)
        failure = {0, "the raster blocks can't be reset"};
    return cleared;
}

bool RasterBlockTransport::takeBlocks(HRESULT hr, const std::string &operation,
                                      ReadFailure &failure)
{
    // Parsed before the HRESULT check because both the failure path and attachDocuments use the
    // results.
    const std::vector<OperationResult> results = resultsOf(operation);
    if (hr != S_OK) {
        /* The driver's own words when the read's last Result is the failure's result
         * document: an earlier one, or a piece's metadata with its code, is not this failure. */
        const OperationResult *last = results.empty() ? nullptr : &results.back();
        // The last Result counts as the failure's document only when it describes no piece. An
        // Operation holding just a Front piece's Result falls back to "the read answered" with the
        // HRESULT.
        const auto driver = last && !last->info ? driverFailure(last->text) : std::nullopt;
        failure = driver ? *driver : halFailure("the read", hr);
        return false;
    }
    if (!takeFilled(failure))
        return false;
    // A successful read that leaves no piece fails, so nextPiece's loop can't spin on empty reads.
    if (pending_.empty()) {
        failure = {0, "the service read no data"};
        return false;
    }
    attachDocuments(results);
    return true;
}

bool RasterBlockTransport::takeFilled(ReadFailure &failure)
{
    platform::ComPtr<IRasterBlockDescriptor> descriptor;
    // A failing First is reported the same way as a missing descriptor.
    if (FAILED(blocks_.QueryInterface(&descriptor)) || FAILED(blocks_->First())) {
        failure = {0, "the raster blocks have no descriptor"};
        return false;
    }
    /* Every block is taken whole or the read fails: a piece left out or cut short would
     * shift the rest of its side. */
    HRESULT next = S_OK;
    do {
        ULONG fill = 0;
        LONG boundary = 0;
        if (FAILED(blocks_->GetFillLevel(&fill)) || FAILED(descriptor->GetBoundary(&boundary))) {
            failure = {0, "a raster block can't be read"};
            return false;
        }
        /* Unused, or closed by a 77 before it took a piece. */
        if (fill == 0 && boundary == 0)
            continue;
        Piece piece;
        BYTE *view = nullptr;
        // A block with fill 0 and a boundary is an empty piece: nothing is mapped and its data
        // stays empty.
        if (fill != 0 && (FAILED(blocks_->MapBlock(0, fill, &view)) || !view)) {
            failure = {0, "a raster block can't be mapped"};
            return false;
        }
        if (view) {
            views_.push_back(view);
            piece.data = {view, fill};
        }
        piece.info = blockInfo(descriptor);
        piece.boundary = static_cast<DWORD>(boundary);
        // Once set, jobEnded_ stays set for the rest of the transport's life.
        jobEnded_ = jobEnded_ || piece.boundary >= kBoundaryJob;
        pending_.push_back(std::move(piece));
    } while ((next = blocks_->Next()) == S_OK);
    // S_FALSE ends the walk normally; any other answer means the walk broke off partway.
    if (next != S_FALSE) {
        failure = {0, "the raster blocks can't be walked (" + resultText(next) + ")"};
        return false;
    }
    return true;
}

void RasterBlockTransport::attachDocuments(const std::vector<OperationResult> &results)
{
    /* Each side's documents go with its first piece of this read. */
    std::map<std::string, std::string> documentsBySide;
    for (const OperationResult &result : results)
        if (result.info)
            documentsBySide[result.info->side] += result.text;
    for (Piece &piece : pending_) {
        const auto documents = documentsBySide.find(piece.info.side);
        if (documents == documentsBySide.end())
            continue;
        piece.metadata = std::move(documents->second);
        // Erasing the entry leaves the side's later pieces with no metadata.
        documentsBySide.erase(documents);
    }
}

} // namespace scanhalctl
