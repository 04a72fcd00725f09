/*
 * HALTransport: the buffers opened by the service, the settings as code 8, and each page read
 * with the service's Read.
 */
#include "HALTransport.h"

#include <cstring>

#include "platform/com/objbase.h"
#include "platform/oleaut/bstr.h"
#include "platform/text/utf.h"

#include "interfaces/imaging/MetaRecord.h"

namespace scanhalctl {

using scanlldctl::kBoundaryPage;
using scanlldctl::ReadFailure;

namespace {

std::string parametersDocument(const std::u16string &name, std::optional<ULONGLONG> size)
{
    std::string document = "<Parameters><MMFName>" + platform::toUtf8(name) + "</MMFName>";
    if (size)
        document += "<ReqSize>" + std::to_string(*size) + "</ReqSize>";
    return document + "</Parameters>";
}

} // namespace

std::unique_ptr<HALTransport> HALTransport::create(const HALConnection &hal, size_t blockSize,
                                                   std::string *error)
{
    std::unique_ptr<HALTransport> transport(new HALTransport(hal));
    if (!transport->allocateBlocks(blockSize, error))
        return nullptr;
    HRESULT hr = CoCreateInstance(CLSID_VBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVBuffer,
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
    for (const auto &[name, size] : {std::pair {transport->rasterName_, transport->rasterSize_},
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

bool HALTransport::setSettings(const std::string &document, bool *adjusted, ReadFailure &failure)
{
    const HalAnswer set = hal_.control(ZBRHAL_CC_SET_CURRENT, &document);
    return settingsTaken(set, adjusted, failure);
}

bool HALTransport::readPage(ReadFailure &failure)
{
    if (!clearBlocks(failure))
        return false;
    BSTR raster = SysAllocString(rasterName_.c_str());
    BSTR meta = SysAllocString(metaName_.c_str());
    const HRESULT hr = hal_.hal()->Read(raster, meta, static_cast<LONG>(kBoundaryPage));
    SysFreeString(raster);
    SysFreeString(meta);
    return takeBlocks(hr, operationDocument(), failure);
}

std::string HALTransport::operationDocument()
{
    BYTE *view = nullptr;
    if (FAILED(meta_->Map(0, kMetaBufferSize, &view)))
        return {};
    MetaRecordParts record;
    const bool valid = ReadMetaRecord(view, kMetaBufferSize, record) == MetaRecordState::Valid;
    /* A record left from an earlier read must not pass for this one's. */
    std::memset(view, 0, sizeof(MetaVBufferHeader));
    meta_->Unmap(view);
    return valid ? platform::toUtf8(record.strXml) : std::string();
}

} // namespace scanhalctl
