/*
 * HALTransport: the buffers, the lock and settings as HAL control codes, and the pieces of
 * each page read into the raster blocks.
 */
#include "HALTransport.h"

#include <cstring>
#include <unistd.h>

#include "platform/com/objbase.h"
#include "platform/oleaut/bstr.h"
#include "platform/text/utf.h"

#include "interfaces/imaging/IRasterBlockDescriptor.h"
#include "interfaces/imaging/MetaVBufferHeader.h"

#include "tools/scanlldctl/LLDClient.h"
#include "tools/scanlldctl/XmlTree.h"

namespace scanhalctl {

using scanlldctl::kBoundaryJob;
using scanlldctl::kBoundaryPage;
using scanlldctl::Piece;
using scanlldctl::ReadFailure;
using scanlldctl::ResultInfo;

namespace {

constexpr DWORD kLockWaitMs = 5000;
/* The driver's "in use by another application", which the service answers as busy. */
constexpr DWORD kInUse = 0x8008;

ReadFailure halFailure(const char *what, HRESULT hr)
{
    if (hr == ZBRHAL_RC_BUSY)
        return {kInUse, std::string(what) + ": the scanner is busy with another client"};
    return {0, std::string(what) + " answered " + resultText(hr)};
}

std::u16string bufferName(IVBuffer *buffer)
{
    BSTR name = nullptr;
    if (FAILED(buffer->GetName(&name)) || !name)
        return {};
    std::u16string text(name, SysStringLen(name));
    SysFreeString(name);
    return text;
}

std::string parametersDocument(const std::u16string &name, std::optional<ULONGLONG> size)
{
    std::string document = "<Parameters><MMFName>" + platform::toUtf8(name) + "</MMFName>";
    if (size)
        document += "<ReqSize>" + std::to_string(*size) + "</ReqSize>";
    return document + "</Parameters>";
}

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
    info.linesPerSide = linesPerSide > 0 ? linesPerSide : 16;
    return info;
}

/* The Result elements of an Operation document, as documents of their own. */
std::vector<std::string> resultsOf(const std::string &operation)
{
    std::vector<std::string> results;
    scanlldctl::XmlTree tree(operation);
    if (!tree.ready())
        return results;
    for (xmlNodePtr node : tree.select(nullptr, "/Operation/Result"))
        results.push_back(scanlldctl::XmlTree::dumpNode(node));
    return results;
}

} // namespace

std::unique_ptr<HALTransport> HALTransport::create(const HALConnection &hal, size_t blockSize,
                                                   std::string *error)
{
    std::unique_ptr<HALTransport> transport(new HALTransport(hal));
    HRESULT hr
        = CoCreateInstance(CLSID_RasterBlocks, nullptr, CLSCTX_INPROC_SERVER, IID_IRasterBlocks,
                           reinterpret_cast<void **>(&transport->blocks_));
    if (SUCCEEDED(hr))
        hr = transport->blocks_->Allocate(kBlockCount, static_cast<ULONG>(blockSize));
    platform::ComPtr<IUnknown> buffer;
    if (SUCCEEDED(hr))
        hr = transport->blocks_->GetBuffer(&buffer);
    platform::ComPtr<IVBuffer> raster;
    if (SUCCEEDED(hr))
        hr = buffer.QueryInterface(&raster);
    if (FAILED(hr)) {
        *error = "can't make the raster blocks (" + resultText(hr) + ")";
        return nullptr;
    }
    transport->rasterName_ = bufferName(raster);
    hr = CoCreateInstance(CLSID_VBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVBuffer,
                          reinterpret_cast<void **>(&transport->meta_));
    BSTR metaName = SysAllocString(u"Meta");
    if (SUCCEEDED(hr))
        hr = transport->meta_->Create(kMetaBufferSize, metaName);
    SysFreeString(metaName);
    if (FAILED(hr)) {
        *error = "can't make the metadata buffer (" + resultText(hr) + ")";
        return nullptr;
    }
    transport->metaName_ = bufferName(transport->meta_);
    ULONGLONG rasterSize = 0;
    raster->GetSize(&rasterSize);
    for (const auto &[name, size] : {std::pair {transport->rasterName_, rasterSize},
                                     std::pair {transport->metaName_, kMetaBufferSize}}) {
        const std::string parameters = parametersDocument(name, size);
        const HalAnswer opened = hal.control(ZBRHAL_CC_ALLOCATEVBUFF, &parameters);
        if (opened.hr != S_OK) {
            *error = "the service can't open the buffer " + platform::toUtf8(name) + " ("
                + resultText(opened.hr) + ")";
            return nullptr;
        }
    }
    return transport;
}

HALTransport::~HALTransport()
{
    for (const std::u16string &name : {rasterName_, metaName_}) {
        if (!name.empty()) {
            const std::string parameters = parametersDocument(name, std::nullopt);
            hal_.control(ZBRHAL_CC_RELEASEVBUFF, &parameters);
        }
    }
}

bool HALTransport::lock(ReadFailure &failure)
{
    LONG status = 0;
    const HRESULT hr = hal_.hal()->LockScanner(static_cast<LONG>(getpid()), &status, kLockWaitMs);
    locked_ = hr == S_OK;
    if (!locked_)
        failure = halFailure("the lock", hr);
    return locked_;
}

void HALTransport::unlock()
{
    LONG status = 0;
    if (locked_)
        hal_.hal()->UnlockScanner(&status);
    locked_ = false;
}

bool HALTransport::supportedSettings(std::string &document, ReadFailure &failure)
{
    HalAnswer supported = hal_.control(ZBRHAL_CC_GET_SUPPORTED);
    if (supported.hr != S_OK) {
        failure = halFailure("the supported settings", supported.hr);
        return false;
    }
    document = std::move(supported.text);
    return true;
}

bool HALTransport::setSettings(const std::string &document, bool *adjusted, ReadFailure &failure)
{
    *adjusted = false;
    const HalAnswer set = hal_.control(ZBRHAL_CC_SET_CURRENT, &document);
    if (set.hr != S_OK)
        failure = halFailure("the settings", set.hr);
    return set.hr == S_OK;
}

bool HALTransport::nextPiece(Piece &piece, ReadFailure &failure)
{
    while (pending_.empty()) {
        if (jobEnded_) {
            failure = {0, "the service reported no more pieces after the job ended"};
            return false;
        }
        if (!readPage(failure))
            return false;
    }
    current_ = std::move(pending_.front());
    pending_.pop_front();
    piece = current_.piece;
    piece.data = current_.bytes;
    return true;
}

bool HALTransport::readPage(ReadFailure &failure)
{
    if (!clearFillLevels()) {
        failure = {0, "the raster blocks can't be reset"};
        return false;
    }
    BSTR raster = SysAllocString(rasterName_.c_str());
    BSTR meta = SysAllocString(metaName_.c_str());
    const HRESULT hr = hal_.hal()->Read(raster, meta, static_cast<LONG>(kBoundaryPage));
    SysFreeString(raster);
    SysFreeString(meta);
    const std::vector<std::string> results = resultsOf(operationDocument());
    if (hr != S_OK) {
        /* The failing Result, when the service passed one on, says what went wrong. */
        failure = results.empty() ? halFailure("the read", hr)
                                  : ReadFailure {scanlldctl::resultCode(results.back()),
                                                 scanlldctl::resultDescription(results.back())};
        return false;
    }
    if (!takeBlocks(failure))
        return false;
    if (pending_.empty()) {
        failure = {0, "the service read no data"};
        return false;
    }
    /* Each side's documents go with its first piece of this read. */
    for (OwnedPiece &owned : pending_) {
        std::string documents;
        for (const std::string &result : results) {
            const auto info = scanlldctl::parseResultInfo(result);
            if (info && info->side == owned.piece.info.side)
                documents += result;
        }
        if (documents.empty())
            continue;
        bool first = true;
        for (const OwnedPiece &earlier : pending_) {
            if (&earlier == &owned)
                break;
            first = first && earlier.piece.info.side != owned.piece.info.side;
        }
        if (first)
            owned.piece.metadata = std::move(documents);
    }
    return true;
}

bool HALTransport::clearFillLevels()
{
    if (FAILED(blocks_->First()))
        return false;
    do {
        if (FAILED(blocks_->SetFillLevel(0)))
            return false;
    } while (blocks_->Next() == S_OK);
    return true;
}

bool HALTransport::takeBlocks(ReadFailure &failure)
{
    platform::ComPtr<IRasterBlockDescriptor> descriptor;
    if (FAILED(blocks_.QueryInterface(&descriptor)) || FAILED(blocks_->First())) {
        failure = {0, "the raster blocks have no descriptor"};
        return false;
    }
    do {
        ULONG fill = 0;
        if (FAILED(blocks_->GetFillLevel(&fill)) || fill == 0)
            break;
        OwnedPiece owned;
        BYTE *view = nullptr;
        if (FAILED(blocks_->MapBlock(0, fill, &view))) {
            failure = {0, "a raster block can't be mapped"};
            return false;
        }
        owned.bytes.assign(view, view + fill);
        blocks_->UnmapBlock(view);
        owned.piece.info = blockInfo(descriptor);
        LONG boundary = 0;
        descriptor->GetBoundary(&boundary);
        owned.piece.boundary = static_cast<DWORD>(boundary);
        jobEnded_ = jobEnded_ || owned.piece.boundary >= kBoundaryJob;
        pending_.push_back(std::move(owned));
    } while (blocks_->Next() == S_OK);
    return true;
}

std::string HALTransport::operationDocument()
{
    BYTE *view = nullptr;
    if (FAILED(meta_->Map(0, sizeof(MetaVBufferHeader), &view)))
        return {};
    MetaVBufferHeader header {};
    std::memcpy(&header, view, sizeof header);
    meta_->Unmap(view);
    if (header.ullXmlOffset != sizeof header || header.ullXmlSize < 2
        || header.ullXmlSize > kMetaBufferSize - sizeof header || header.ullXmlSize % 2 != 0)
        return {};
    if (FAILED(meta_->Map(header.ullXmlOffset, header.ullXmlSize, &view)))
        return {};
    std::u16string text(header.ullXmlSize / 2 - 1, u'\0');
    std::memcpy(text.data(), view, text.size() * 2);
    meta_->Unmap(view);
    /* A record left from an earlier read must not pass for this one's. */
    std::memset(&header, 0, sizeof header);
    if (SUCCEEDED(meta_->Map(0, sizeof header, &view))) {
        std::memcpy(view, &header, sizeof header);
        meta_->Unmap(view);
    }
    return platform::toUtf8(text);
}

} // namespace scanhalctl
