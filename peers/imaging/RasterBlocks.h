/*
 * RasterBlocks: the stand-in for the imaging framework's container of raster blocks, over a
 * VBuffer whose layout (RasterBlocksLayout.h) it writes when it allocates and checks when it
 * attaches.
 *
 * Role: holds a reference on its buffer and one view of it for the header and the records;
 * the geometry is its own copy, taken when the layout was made or checked, so nothing a
 * holder of the buffer writes later can move a view outside it. The images appended and the
 * metadata text stay in this object.
 * Thread rule: thread-safe; one mutex guards all of the object's state.
 */
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/oleaut/comptr.h"

#include "interfaces/imaging/IRasterBlocks.h"
#include "interfaces/imaging/IRasterBlocksByteCount.h"

#include "peers/imaging/IRasterBlocksImages.h"
#include "peers/imaging/ImagingModule.h"
#include "peers/imaging/RasterBlocksLayout.h"
#include "peers/imaging/RecordDescriptor.h"

namespace imaging {

class RasterBlocks : public platform::ComObject<IRasterBlocks, RecordDescriptor<RasterBlocks>,
                                                IRasterBlocksByteCount, IRasterBlocksImages>
{
public:
    RasterBlocks() = default;

    /* IUnknown: IRasterBlocksByteCount only when the buffer's layout offers it. */
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppvObject) override;

    /* IRasterBlocks */
    HRESULT STDMETHODCALLTYPE Allocate(ULONG ulBlockCount, ULONG ulBlockSize) override;
    HRESULT STDMETHODCALLTYPE GetBuffer(IUnknown **ppBuffer) override;
    HRESULT STDMETHODCALLTYPE AttachBuffer(IVBuffer *pBuffer) override;
    HRESULT STDMETHODCALLTYPE First() override;
    HRESULT STDMETHODCALLTYPE Next() override;
    HRESULT STDMETHODCALLTYPE GetBlockSize(ULONG *pulSize) override;
    HRESULT STDMETHODCALLTYPE GetFillLevel(ULONG *pulFill) override;
    HRESULT STDMETHODCALLTYPE SetFillLevel(ULONG ulFill) override;
    HRESULT STDMETHODCALLTYPE MapBlock(ULONG ulOffset, ULONG ulLength, BYTE **ppView) override;
    HRESULT STDMETHODCALLTYPE UnmapBlock(BYTE *pView) override;
    HRESULT STDMETHODCALLTYPE SetStatus(LONG lStatus) override;
    HRESULT STDMETHODCALLTYPE AppendFrontImage(const BYTE *pData, ULONG ulCount) override;
    HRESULT STDMETHODCALLTYPE AppendBackImage(const BYTE *pData, ULONG ulCount) override;

    /* IRasterBlocksByteCount */
    HRESULT STDMETHODCALLTYPE GetExtraByteCount(ULONG *pulExtra) override;
    HRESULT STDMETHODCALLTYPE SetByteCount(ULONG ulCount) override;

    /* IRasterBlocksImages */
    HRESULT STDMETHODCALLTYPE GetImage(LONG lSide, BYTE *pData, ULONG *pulCount) override;

    /* For RecordDescriptor: the current block's record. */
    template<typename F> HRESULT withRecord(F f)
    {
        std::lock_guard guard(lock_);
        if (!layout_)
            return E_UNEXPECTED;
        return f(record(current_));
    }

    template<typename F> HRESULT withMetadata(F f)
    {
        std::lock_guard guard(lock_);
        return f(metadata_);
    }

private:
    ~RasterBlocks() override;

    /* The buffer and geometry in use; header_ points at the buffer's view of the layout. */
    struct Layout {
        platform::ComPtr<IVBuffer> buffer;
        BYTE *view;
        RasterBlocksGeometry geometry;
    };

    /* Takes the layout in place of the one before. Needs lock_. */
    void adopt(Layout layout);
    /* Lets go of the layout. Needs lock_. */
    void letGo();
    RasterBlocksHeader &header() { return *reinterpret_cast<RasterBlocksHeader *>(layout_->view); }
    RasterBlockRecord &record(uint32_t block)
    {
        return reinterpret_cast<RasterBlockRecord *>(layout_->view + kRecordsOffset)[block];
    }
    /* The HRESULT a faulty call answers. Needs lock_ and a layout. */
    HRESULT faultResult();
    HRESULT append(std::vector<BYTE> &image, const BYTE *pData, ULONG ulCount);

    platform::ModuleLock live_ {imagingModule()};
    std::mutex lock_;
    std::optional<Layout> layout_;
    uint32_t current_ = 0;
    std::optional<std::u16string> metadata_;
    std::vector<BYTE> front_;
    std::vector<BYTE> back_;
};

} // namespace imaging
