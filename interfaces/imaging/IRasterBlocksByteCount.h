/*
 * IRasterBlocksByteCount: the optional third interface of a RasterBlocks object (the
 * Payload). A reader asks it for an extra byte count that widens each line, and hands it
 * the byte count at which it closed a block. Its presence alone also tells a producer to
 * attach the container's buffer again after a read.
 *
 * Thread rule: thread-safe.
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/com/unknwn.h"

#include "interfaces/imaging/ImagingIdentifiers.h"

struct IRasterBlocksByteCount : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetExtraByteCount(ULONG *pulExtra) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetByteCount(ULONG ulCount) = 0;

protected:
    ~IRasterBlocksByteCount() = default;
};
