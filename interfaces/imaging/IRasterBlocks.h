/*
 * IRasterBlocks: the imaging framework's container of raster blocks, laid over a VBuffer.
 * One process allocates the blocks; another opens the same buffer by name and attaches it,
 * and finds the layout there, so both see the same blocks, fill levels, descriptions and
 * status.
 *
 * The container has a current block, which the block calls (size, fill level, views) and
 * its IRasterBlockDescriptor act on. It also collects the front and back image data that a
 * producer appends, in the process that appends them.
 *
 * Decisions:
 * - Allocate and AttachBuffer make the first block current. Next moves on and answers S_OK,
 *   or S_FALSE when the current block is the last (it stays current).
 * - AttachBuffer answers HRESULT_FROM_WIN32(ERROR_INVALID_DATA) (0x8007000D) for a buffer
 *   that holds no valid layout; the layout is checked against the buffer's size and copied,
 *   so a later change to the buffer cannot move a view outside it.
 * - Views of the current block: (offset, length) must lie inside the block, else
 *   E_INVALIDARG; each MapBlock is paired with an UnmapBlock of the pointer it gave.
 * - Calls that need blocks answer E_UNEXPECTED before Allocate or AttachBuffer; a zero count
 *   or block size E_INVALIDARG; a null pointer E_POINTER.
 * - The object answers IRasterBlocksByteCount only when its buffer's layout offers it.
 *
 * Thread rule: thread-safe.
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/com/unknwn.h"

#include "interfaces/imaging/IVBuffer.h"
#include "interfaces/imaging/ImagingIdentifiers.h"

struct IRasterBlocks : public IUnknown {
    /* Lays ulBlockCount blocks of ulBlockSize bytes over a new, unnamed VBuffer of its own. */
    virtual HRESULT STDMETHODCALLTYPE Allocate(ULONG ulBlockCount, ULONG ulBlockSize) = 0;
    /* The buffer object (it answers IVBuffer), with a reference for the caller. */
    virtual HRESULT STDMETHODCALLTYPE GetBuffer(IUnknown **ppBuffer) = 0;
    /* Takes the blocks of a buffer that a container laid out, maybe in another process. */
    virtual HRESULT STDMETHODCALLTYPE AttachBuffer(IVBuffer *pBuffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE First() = 0;
    virtual HRESULT STDMETHODCALLTYPE Next() = 0;
    /* Of the current block, in bytes. */
    virtual HRESULT STDMETHODCALLTYPE GetBlockSize(ULONG *pulSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFillLevel(ULONG *pulFill) = 0;
    /* E_INVALIDARG above the block's size. */
    virtual HRESULT STDMETHODCALLTYPE SetFillLevel(ULONG ulFill) = 0;
    /* A writable view of ulLength bytes at ulOffset of the current block. */
    virtual HRESULT STDMETHODCALLTYPE MapBlock(ULONG ulOffset, ULONG ulLength, BYTE **ppView) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnmapBlock(BYTE *pView) = 0;
    /* The operation status: a session boundary, or 6 after a cancel. */
    virtual HRESULT STDMETHODCALLTYPE SetStatus(LONG lStatus) = 0;
    /* Appends ulCount bytes to the front (back) image; pData may be null only for 0 bytes. */
    virtual HRESULT STDMETHODCALLTYPE AppendFrontImage(const BYTE *pData, ULONG ulCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE AppendBackImage(const BYTE *pData, ULONG ulCount) = 0;

protected:
    ~IRasterBlocks() = default;
};
