/*
 * IRasterBlocksImages: what the RasterBlocks stand-in offers tests besides the framework's
 * own interfaces: the front and back image data appended to it and its metadata text, in
 * the process that appended them.
 *
 * Thread rule: thread-safe.
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/com/unknwn.h"

/* Which image GetImage reads. */
enum RasterBlocksImageSide : LONG { RBI_Front = 0, RBI_Back = 1 };

struct IRasterBlocksImages : public IUnknown {
    /* The bytes appended so far to that image, copied into the caller's buffer: *pulCount
     * gives its capacity and receives the image's size; a null pData asks the size alone.
     * HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), with the size, when the buffer is too small.
     */
    virtual HRESULT STDMETHODCALLTYPE GetImage(LONG lSide, BYTE *pData, ULONG *pulCount) = 0;

protected:
    ~IRasterBlocksImages() = default;
};

PLATFORM_DECLARE_IID(IRasterBlocksImages, "3F6A2C41-8B17-4E52-A9D3-5C20E7B41A21");

inline constexpr IID IID_IRasterBlocksImages = platform::uuidOf<IRasterBlocksImages>();
