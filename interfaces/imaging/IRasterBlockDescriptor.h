/*
 * IRasterBlockDescriptor: the description of one raster block: its integer properties, the
 * session boundary it reached, an error code and the metadata text of the read.
 *
 * A RasterBlockDescriptor object holds one description of its own. The RasterBlocks object
 * answers the same interface for its current block: the properties, boundary and error
 * code then are the current block's (kept in the shared buffer, so every process that
 * attached it sees them), and the metadata text is the container's.
 *
 * Decisions: properties are addressed by number (RasterBlockProperty) rather than one
 * method each; every property, the boundary and the error code start at 0; the metadata
 * text starts null. CopyFrom takes the source's properties and boundary, not its error code
 * or metadata text. An unknown property number answers E_INVALIDARG, a null out pointer
 * E_POINTER.
 *
 * Thread rule: thread-safe.
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/com/unknwn.h"
#include "platform/oleaut/bstr.h"

#include "interfaces/imaging/ImagingIdentifiers.h"

/* The properties, in the order a block's description lists them. */
enum RasterBlockProperty : LONG {
    RBP_Compression = 0,
    RBP_Pixels,
    RBP_Interleave,
    RBP_LineOrder,
    RBP_PixelOrder,
    RBP_PixelGender,
    RBP_BitOrder,
    RBP_Side,
    RBP_LinesPerSide,
    RBP_SideOrder,
    RBP_Alignment,
    RBP_BytesPerLine,
    RBP_Page,
    RBP_Image,
    RBP_Left,
    RBP_Top,
    RBP_Width,
    RBP_Length,
    RBP_XResolution,
    RBP_YResolution,
    RBP_BitsPerPixel,
    RBP_LineOffset,
    RBP_NumberOfLines,
    RBP_Count
};

struct IRasterBlockDescriptor : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetProperty(LONG lProperty, LONG lValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProperty(LONG lProperty, LONG *plValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBoundary(LONG lBoundary) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBoundary(LONG *plBoundary) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetErrorCode(LONG lErrorCode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetErrorCode(LONG *plErrorCode) = 0;
    /* Takes the properties and boundary of pSource; E_POINTER when it is null. */
    virtual HRESULT STDMETHODCALLTYPE CopyFrom(IRasterBlockDescriptor *pSource) = 0;
    /* Keeps a copy of the metadata text (null clears it). */
    virtual HRESULT STDMETHODCALLTYPE SetMetadata(BSTR strXml) = 0;
    /* The metadata text as a new BSTR, null when none was set. */
    virtual HRESULT STDMETHODCALLTYPE GetMetadata(BSTR *pstrXml) = 0;

protected:
    ~IRasterBlockDescriptor() = default;
};
