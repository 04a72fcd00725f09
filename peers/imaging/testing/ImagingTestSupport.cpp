/*
 * Reading the stand-ins' buffers back for tests.
 */
#include "peers/imaging/testing/ImagingTestSupport.h"

#include <cstring>

#include "platform/base/lasterror.h"
#include "platform/kernel/handleapi.h"
#include "platform/memory/memoryapi.h"
#include "platform/oleaut/bstr.h"
#include "platform/text/utf.h"

namespace imaging::testing {

namespace {

/* A whole named mapping, mapped for reading and writing. */
class WholeMapping
{
public:
    // The constructor does not throw on failure: base() stays null and the reason goes into
    // problem, when it is given. An open failure returns early, so only one reason is written.
    WholeMapping(const std::u16string &name, std::string *problem)
        : mapping_(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()))
    {
        if (!mapping_) {
            report(problem,
                   "cannot open " + platform::toUtf8(name) + ": error "
                       + std::to_string(GetLastError()));
            return;
        }
        // The size is read before the view is made, so callers can bound every offset against
        // size(). If the size query fails, base_ stays null and the failure is reported as "cannot
        // map".
        if (GetFileMappingSize(mapping_.get(), &size_))
            base_ = static_cast<uint8_t *>(
                MapViewOfFile(mapping_.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (!base_)
            report(problem, "cannot map " + platform::toUtf8(name));
    }
    // Only the view is released here; the mapping handle closes with its UniqueKernelHandle
    // member.
    ~WholeMapping()
    {
        if (base_)
            UnmapViewOfFile(base_);
    }
    // Copying is deleted because a copy would unmap the same view a second time.
    WholeMapping(const WholeMapping &) = delete;
    WholeMapping &operator=(const WholeMapping &) = delete;

    uint8_t *base() const { return base_; }
    uint64_t size() const { return size_; }

    // The method is static so the free functions can report too; a later report overwrites an
    // earlier one.
    static void report(std::string *problem, const std::string &text)
    {
        if (problem)
            *problem = text;
    }

private:
    platform::UniqueKernelHandle mapping_;
    uint8_t *base_ = nullptr;
    uint64_t size_ = 0;
};

/* The checked layout of a mapping, with its header; nullopt when it holds none. */
std::optional<RasterBlocksGeometry> layoutOf(const WholeMapping &mapping, std::string *problem)
{
    // An open or map failure was already reported by the constructor, so no second reason is
    // written.
    if (!mapping.base())
        return std::nullopt;
    // This check comes before the memcpy, so the header read stays inside the mapping.
    if (mapping.size() < sizeof(RasterBlocksHeader)) {
        WholeMapping::report(problem, "the buffer is smaller than a layout's header");
        return std::nullopt;
    }
    RasterBlocksHeader header;
    std::memcpy(&header, mapping.base(), sizeof header);
    std::optional<RasterBlocksGeometry> geometry = checkLayout(header, mapping.size());
    if (!geometry)
        WholeMapping::report(problem, "the buffer holds no valid layout");
    return geometry;
}

} // namespace

std::optional<RasterBlocksSnapshot> readRasterBlocks(const std::u16string &bufferName,
                                                     std::string *problem)
{
    const WholeMapping mapping(bufferName, problem);
    const std::optional<RasterBlocksGeometry> geometry = layoutOf(mapping, problem);
    if (!geometry)
        return std::nullopt;
    RasterBlocksHeader header;
    std::memcpy(&header, mapping.base(), sizeof header);
    RasterBlocksSnapshot snapshot {header.status, geometry->blockSize, header.byteCount, {}};
    for (uint32_t block = 0; block < geometry->blockCount; ++block) {
        RasterBlockRecord record;
        // checkLayout accepted records that end at or before dataOffset, which lies inside the
        // buffer, so each record read stays in bounds; for example, block 2 is read at
        // kRecordsOffset + 2 * sizeof(RasterBlockRecord).
        std::memcpy(&record, mapping.base() + kRecordsOffset + block * sizeof record,
                    sizeof record);
        // Bounding fill by blockSize keeps the data copy inside its own block; with blockSize
        // 4096, a fill of 5000 gives nullopt.
        if (record.fill > geometry->blockSize) {
            WholeMapping::report(problem,
                                 "block " + std::to_string(block) + " is filled past its end");
            return std::nullopt;
        }
        BlockSnapshot out {record.fill, record.boundary, record.errorCode, {}, {}};
        std::copy(std::begin(record.properties), std::end(record.properties),
                  out.properties.begin());
        // Block n starts n * blockSize after dataOffset, with the product taken in 64 bits;
        // checkLayout already proved that count * size ends inside the buffer.
        const uint8_t *data
            = mapping.base() + geometry->dataOffset + uint64_t {block} * geometry->blockSize;
        out.data.assign(data, data + record.fill);
        snapshot.blocks.push_back(std::move(out));
    }
    return snapshot;
}

std::optional<MetaRecord> readMetaRecord(const std::u16string &bufferName, std::string *problem)
{
    const WholeMapping mapping(bufferName, problem);
    if (!mapping.base())
        return std::nullopt;
    const auto fail = [&](const std::string &text) -> std::optional<MetaRecord> {
        WholeMapping::report(problem, text);
        return std::nullopt;
    };
    // The header must fit before it is copied, and ullXmlOffset must equal the header size
    // exactly, so mapping.size() - h.ullXmlOffset below cannot wrap.
    if (mapping.size() < sizeof(MetaVBufferHeader))
        return fail("the buffer is smaller than the record's header");
    MetaRecord record {};
    std::memcpy(&record.header, mapping.base(), sizeof record.header);
    const MetaVBufferHeader &h = record.header;
    if (h.ullXmlOffset != sizeof(MetaVBufferHeader))
        return fail("ullXmlOffset is " + std::to_string(h.ullXmlOffset));
    // The XML needs at least its terminator and a whole number of UTF-16 units; for example, "ab"
    // with its terminator is 6 bytes.
    if (h.ullXmlSize < sizeof(char16_t) || h.ullXmlSize % sizeof(char16_t) != 0
        || h.ullXmlSize > mapping.size() - h.ullXmlOffset)
        return fail("ullXmlSize " + std::to_string(h.ullXmlSize) + " does not fit the buffer");
    // The data must follow the XML without a gap. Because the XML ends inside the buffer,
    // ullDataOffset is at most the buffer's size, so the next subtraction cannot wrap.
    if (h.ullDataOffset != h.ullXmlOffset + h.ullXmlSize)
        return fail("ullDataOffset is " + std::to_string(h.ullDataOffset) + ", not after the XML");
    if (h.ullDataSize > mapping.size() - h.ullDataOffset)
        return fail("ullDataSize " + std::to_string(h.ullDataSize) + " does not fit the buffer");
    std::u16string xml(h.ullXmlSize / sizeof(char16_t), u'\0');
    std::memcpy(xml.data(), mapping.base() + h.ullXmlOffset, h.ullXmlSize);
    // Only the last unit must be the terminator, and it is dropped; earlier null units stay in the
    // text.
    if (xml.back() != u'\0')
        return fail("the XML text has no terminator");
    xml.pop_back();
    record.xml = std::move(xml);
    const uint8_t *image = mapping.base() + h.ullDataOffset;
    record.image.assign(image, image + h.ullDataSize);
    return record;
}

// The switches are written straight into the mapped header, and only after layoutOf has accepted
// the layout; the geometry, status and byteCount fields are left alone.
bool setSwitches(const std::u16string &bufferName, const Switches &switches)
{
    const WholeMapping mapping(bufferName, nullptr);
    if (!layoutOf(mapping, nullptr))
        return false;
    auto &header = *reinterpret_cast<RasterBlocksHeader *>(mapping.base());
    header.options = switches.byteCountInterface ? kOfferByteCountInterface : 0;
    header.extraByteCount = switches.extraByteCount;
    header.faultMapBlock = switches.faultMapBlock;
    header.faultMapKind = static_cast<uint32_t>(switches.faultMapKind);
    header.faultNextBlock = switches.faultNextBlock;
    // The bool is stored as 0 or 1 because the header field is a uint32_t.
    header.faultAttach = switches.faultAttach ? 1 : 0;
    header.faultResult = switches.faultResult;
    return true;
}

std::u16string bufferName(IVBuffer *buffer)
{
    BSTR name = nullptr;
    // A null buffer or a failed GetName both give an empty name; the BSTR is freed once it has
    // been copied.
    if (!buffer || FAILED(buffer->GetName(&name)))
        return {};
    std::u16string text(name, SysStringLen(name));
    SysFreeString(name);
    return text;
}

std::u16string bufferName(IRasterBlocks *blocks)
{
    IUnknown *object = nullptr;
    if (!blocks || FAILED(blocks->GetBuffer(&object)))
        return {};
    IVBuffer *buffer = nullptr;
    const HRESULT hr = object->QueryInterface(&buffer);
    // The object from GetBuffer is released whether or not the query succeeds, and the IVBuffer is
    // released after its name is read.
    object->Release();
    if (FAILED(hr))
        return {};
    std::u16string name = bufferName(buffer);
    buffer->Release();
    return name;
}

std::optional<DescriptorSnapshot> readDescriptor(IRasterBlockDescriptor *descriptor)
{
    if (!descriptor)
        return std::nullopt;
    DescriptorSnapshot snapshot {};
    // The first failing call of any kind turns the whole snapshot into nullopt. The calls run in
    // this order: properties, boundary, error code, metadata.
    for (LONG property = 0; property < RBP_Count; ++property)
        if (FAILED(descriptor->GetProperty(property, &snapshot.properties[property])))
            return std::nullopt;
    BSTR metadata = nullptr;
    if (FAILED(descriptor->GetBoundary(&snapshot.boundary))
        || FAILED(descriptor->GetErrorCode(&snapshot.errorCode))
        || FAILED(descriptor->GetMetadata(&metadata)))
        return std::nullopt;
    // A null BSTR leaves metadata empty, while a non-null empty BSTR gives an empty string.
    if (metadata)
        snapshot.metadata.emplace(metadata, SysStringLen(metadata));
    SysFreeString(metadata);
    return snapshot;
}

std::vector<uint8_t> appendedImage(IRasterBlocks *blocks, RasterBlocksImageSide side)
{
    IRasterBlocksImages *images = nullptr;
    if (!blocks || FAILED(blocks->QueryInterface(&images)))
        return {};
    ULONG size = 0;
    std::vector<uint8_t> image;
    // The first call, with a null buffer, only asks for the size, and the second fills the vector.
    // The result is empty when blocks lacks the interface or either call fails.
    if (SUCCEEDED(images->GetImage(side, nullptr, &size))) {
        image.resize(size);
        if (FAILED(images->GetImage(side, image.data(), &size)))
            image.clear();
    }
    images->Release();
    return image;
}

} // namespace imaging::testing
