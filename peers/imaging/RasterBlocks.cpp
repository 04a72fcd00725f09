/*
 * The RasterBlocks stand-in.
 *
 * Decisions: the faults of the layout's header are read when each call is made, so a test
 * may switch them on after the container exists, from any process. The byte-count
 * interface's two numbers live in the header too, so the process that made the layout sees
 * what a reader elsewhere handed it.
 */
#include "peers/imaging/RasterBlocks.h"

#include <cstring>
#include <utility>

#include "platform/base/log.h"

#include "peers/imaging/VBuffer.h"

PLATFORM_LOG_CATEGORY(Blocks, "Peer.Imaging.RasterBlocks")

namespace imaging {

// Unmaps the layout's view while the buffer reference is still held; the reference is released
// afterwards with the member.
RasterBlocks::~RasterBlocks()
{
    letGo();
}

// The byte-count option is read from the header under the lock on every query, so this interface
// appears or disappears as the header's options change. Before any layout exists it is refused.
// Every other interface goes to the base.
HRESULT RasterBlocks::QueryInterface(REFIID riid, void **ppvObject)
{
    if (riid == IID_IRasterBlocksByteCount) {
        std::lock_guard guard(lock_);
        if (!layout_ || !(header().options & kOfferByteCountInterface)) {
            if (ppvObject)
                *ppvObject = nullptr;
            return E_NOINTERFACE;
        }
    }
    return ComObject::QueryInterface(riid, ppvObject);
}

// Unmaps the previous view before taking the new layout, and moves the cursor back to block 0. The
// caller must hold lock_.
void RasterBlocks::adopt(Layout layout)
{
    letGo();
    layout_.emplace(std::move(layout));
    current_ = 0;
}

void RasterBlocks::letGo()
{
    if (layout_)
        layout_->buffer->Unmap(layout_->view);
    layout_.reset();
}

// A fault result of zero becomes E_FAIL, so a call with a fault configured never reports success.
HRESULT RasterBlocks::faultResult()
{
    const HRESULT hr = header().faultResult;
    return hr ? hr : E_FAIL;
}

// planLayout checks the counts and gives the buffer size. A new VBuffer is created, and its first
// dataOffset bytes, the header and the records, are mapped. The header is written before the lock
// is taken. Any failure returns early and leaves the previous layout in place.
HRESULT RasterBlocks::Allocate(ULONG ulBlockCount, ULONG ulBlockSize)
{
    uint64_t bufferSize = 0;
    const std::optional<RasterBlocksGeometry> geometry
        = planLayout(ulBlockCount, ulBlockSize, bufferSize);
    if (!geometry)
        return E_INVALIDARG;
    platform::ComPtr<IVBuffer> buffer;
    // Attach takes the reference returned by new without adding another.
    buffer.Attach(new VBuffer);
    HRESULT hr = buffer->Create(bufferSize, nullptr);
    BYTE *view = nullptr;
    if (SUCCEEDED(hr))
        hr = buffer->Map(0, geometry->dataOffset, &view);
    if (FAILED(hr)) {
        PLOG(Blocks, Warn) << "cannot lay out " << ulBlockCount << " blocks of " << ulBlockSize
                           << " bytes: 0x" << std::hex << static_cast<unsigned>(hr);
        return hr;
    }
    // Value-initialized, so the options, counts, status and all fault fields start at zero. A
    // fault block of zero never matches current_ + 1, which is at least 1, so a new layout has no
    // faults.
    RasterBlocksHeader header {};
    header.magic = kRasterBlocksMagic;
    header.headerSize = sizeof(RasterBlocksHeader);
    header.blockCount = geometry->blockCount;
    header.blockSize = geometry->blockSize;
    header.dataOffset = geometry->dataOffset;
    std::memcpy(view, &header, sizeof header);

    std::lock_guard guard(lock_);
    adopt(Layout {std::move(buffer), view, *geometry});
    return S_OK;
}

// The caller gets the buffer through QueryInterface, with its own reference. Before Allocate or
// AttachBuffer the answer is E_UNEXPECTED, and *ppBuffer stays null.
HRESULT RasterBlocks::GetBuffer(IUnknown **ppBuffer)
{
    if (!ppBuffer)
        return E_POINTER;
    *ppBuffer = nullptr;
    std::lock_guard guard(lock_);
    if (!layout_)
        return E_UNEXPECTED;
    return layout_->buffer->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(ppBuffer));
}

// The header is read through a temporary map of its own size and checked against the buffer's real
// size. Only then are the header and records mapped for keeping. The layout is adopted only after
// that second map succeeds; every earlier failure leaves the old layout.
HRESULT RasterBlocks::AttachBuffer(IVBuffer *pBuffer)
{
    if (!pBuffer)
        return E_POINTER;
    ULONGLONG size = 0;
    HRESULT hr = pBuffer->GetSize(&size);
    if (FAILED(hr))
        return hr;
    if (size < sizeof(RasterBlocksHeader))
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    BYTE *view = nullptr;
    hr = pBuffer->Map(0, sizeof(RasterBlocksHeader), &view);
    if (FAILED(hr))
        return hr;
    // A copy, so the checks and the fault test below work on one snapshot rather than on memory
    // another holder of the buffer may rewrite.
    RasterBlocksHeader header;
    std::memcpy(&header, view, sizeof header);
    pBuffer->Unmap(view);
    const std::optional<RasterBlocksGeometry> geometry = checkLayout(header, size);
    if (!geometry) {
        PLOG(Blocks, Warn) << "a buffer of " << size << " bytes holds no valid layout";
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    // Checked after validation, so an invalid layout reports ERROR_INVALID_DATA even when the
    // attach fault is set.
    if (header.faultAttach)
        return header.faultResult ? header.faultResult : E_FAIL;
    hr = pBuffer->Map(0, geometry->dataOffset, &view);
    if (FAILED(hr))
        return hr;
    std::lock_guard guard(lock_);
    adopt(Layout {platform::ComPtr<IVBuffer>(pBuffer), view, *geometry});
    return S_OK;
}

HRESULT RasterBlocks::First()
{
    std::lock_guard guard(lock_);
    if (!layout_)
        return E_UNEXPECTED;
    current_ = 0;
    return S_OK;
}

// The fault value is the 1-based number of the block Next is called on. With faultNextBlock 2 and
// current_ 1, the call fails and the cursor stays. The fault is tested before the end check, so it
// fires even on the last block. With 3 blocks and current_ 2, the answer is S_FALSE and the cursor
// stays.
HRESULT RasterBlocks::Next()
{
    std::lock_guard guard(lock_);
    if (!layout_)
        return E_UNEXPECTED;
    if (header().faultNextBlock == current_ + 1)
        return faultResult();
    if (current_ + 1 >= layout_->geometry.blockCount)
        return S_FALSE;
    ++current_;
    return S_OK;
}

HRESULT RasterBlocks::GetBlockSize(ULONG *pulSize)
{
    if (!pulSize)
        return E_POINTER;
    std::lock_guard guard(lock_);
    if (!layout_)
        return E_UNEXPECTED;
    *pulSize = layout_->geometry.blockSize;
    return S_OK;
}

// withRecord takes the lock and answers E_UNEXPECTED when there is no layout. The record lives in
// the mapped view of the buffer, beside the header.
HRESULT RasterBlocks::GetFillLevel(ULONG *pulFill)
{
    if (!pulFill)
        return E_POINTER;
    return withRecord([&](RasterBlockRecord &r) {
        *pulFill = r.fill;
        return S_OK;
    });
}

HRESULT RasterBlocks::SetFillLevel(ULONG ulFill)
{
    std::lock_guard guard(lock_);
    if (!layout_)
        return E_UNEXPECTED;
    // A fill equal to the block size is a full block and is accepted; only a larger value is
    // rejected.
    if (ulFill > layout_->geometry.blockSize)
        return E_INVALIDARG;
    record(current_).fill = ulFill;
    return S_OK;
}

HRESULT RasterBlocks::MapBlock(ULONG ulOffset, ULONG ulLength, BYTE **ppView)
{
    if (!ppView)
        return E_POINTER;
    *ppView = nullptr;
    std::lock_guard guard(lock_);
    if (!layout_)
        return E_UNEXPECTED;
    // Faults match the current block's 1-based number. NullView answers S_OK with *ppView left
    // null. A kind outside the three cases leaves the switch and maps normally.
    if (header().faultMapBlock == current_ + 1) {
        switch (static_cast<MapFault>(header().faultMapKind)) {
        case MapFault::Error:
            return faultResult();
        case MapFault::NullView:
            return S_OK;
        case MapFault::None:
            break;
        }
    }
    const RasterBlocksGeometry &geometry = layout_->geometry;
    // Written as a subtraction so offset + length cannot wrap a ULONG. With a block size of 4096
    // and an offset of 4000, a length of 100 is rejected because 100 > 96.
    if (ulOffset > geometry.blockSize || ulLength > geometry.blockSize - ulOffset)
        return E_INVALIDARG;
    // Computed in 64 bits: with dataOffset 512, block 2 and a block size of 4096, an offset of 16
    // starts at 512 + 8192 + 16 = 8720.
    const uint64_t start
        = geometry.dataOffset + uint64_t {current_} * geometry.blockSize + ulOffset;
    return layout_->buffer->Map(start, ulLength, ppView);
}

// The view goes straight to the buffer's Unmap whatever block it came from; a layout is still
// required.
HRESULT RasterBlocks::UnmapBlock(BYTE *pView)
{
    std::lock_guard guard(lock_);
    if (!layout_)
        return E_UNEXPECTED;
    return layout_->buffer->Unmap(pView);
}

// The status is written into the header in the buffer, so other holders of the buffer can read it.
HRESULT RasterBlocks::SetStatus(LONG lStatus)
{
    std::lock_guard guard(lock_);
    if (!layout_)
        return E_UNEXPECTED;
    header().status = lStatus;
    return S_OK;
}

// A null pointer with a count of zero is accepted and appends nothing; a null pointer with bytes
// to append gives E_POINTER.
HRESULT RasterBlocks::append(std::vector<BYTE> &image, const BYTE *pData, ULONG ulCount)
{
    if (!pData && ulCount)
        return E_POINTER;
    if (ulCount)
        image.insert(image.end(), pData, pData + ulCount);
    return S_OK;
}

// The images live in this object rather than in the buffer, so appending needs no layout.
HRESULT RasterBlocks::AppendFrontImage(const BYTE *pData, ULONG ulCount)
{
    std::lock_guard guard(lock_);
    return append(front_, pData, ulCount);
}

HRESULT RasterBlocks::AppendBackImage(const BYTE *pData, ULONG ulCount)
{
    std::lock_guard guard(lock_);
    return append(back_, pData, ulCount);
}

// Read from the header on each call, so it reflects whatever was last written there by any holder
// of the buffer.
HRESULT RasterBlocks::GetExtraByteCount(ULONG *pulExtra)
{
    if (!pulExtra)
        return E_POINTER;
    std::lock_guard guard(lock_);
    if (!layout_)
        return E_UNEXPECTED;
    *pulExtra = header().extraByteCount;
    return S_OK;
}

HRESULT RasterBlocks::SetByteCount(ULONG ulCount)
{
    std::lock_guard guard(lock_);
    if (!layout_)
        return E_UNEXPECTED;
    header().byteCount = ulCount;
    return S_OK;
}

// *pulCount carries the capacity in and the image size out; the size is stored before any check.
// For a 10-byte image and a capacity of 4, the caller gets 10 and ERROR_INSUFFICIENT_BUFFER, with
// nothing copied. No layout is needed.
HRESULT RasterBlocks::GetImage(LONG lSide, BYTE *pData, ULONG *pulCount)
{
    if (!pulCount)
        return E_POINTER;
    if (lSide != RBI_Front && lSide != RBI_Back)
        return E_INVALIDARG;
    std::lock_guard guard(lock_);
    const std::vector<BYTE> &image = lSide == RBI_Front ? front_ : back_;
    const ULONG capacity = *pulCount;
    *pulCount = static_cast<ULONG>(image.size());
    if (!pData)
        return S_OK;
    if (capacity < image.size())
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(pData, image.data(), image.size());
    return S_OK;
}

} // namespace imaging
