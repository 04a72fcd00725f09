/*
 * IZBRModule: the imaging pipeline's interface of a source module. Dual, with its methods
 * after IUnknown's and IDispatch's, in this order; late binding is not offered. Control has
 * IZBRHAL's signature, so an object that offers both answers them with one method.
 *
 * Thread rule: as the implementing object states.
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/com/oaidl.h"
#include "platform/oleaut/bstr.h"
#include "platform/oleaut/variant.h"

struct IZBRModule : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE Control(LONG lCC, BSTR strXMLIn, BSTR *strXMLOut,
                                              VARIANT *pvBufIn, VARIANT *pvBufOut)
        = 0;
    /* lUnused1 and lUnused2 are the pipeline's and not read by a source module. */
    virtual HRESULT STDMETHODCALLTYPE Configure(LONG lUnused1, IUnknown *modPrecursor,
                                                LONG lUnused2, IUnknown *pCancelSource,
                                                BSTR strSettings)
        = 0;
    /* plData: the Payload, whose interfaces (RasterBlocks, RasterBlockDescriptor, the
     * byte-count interface) receive one page. */
    virtual HRESULT STDMETHODCALLTYPE Produce(IUnknown *plData) = 0;

protected:
    ~IZBRModule() = default;
};

PLATFORM_DECLARE_IID(IZBRModule, "7B2D5E90-3C61-4A8F-B4D2-19E6C0A7F351");

inline constexpr IID IID_IZBRModule = platform::uuidOf<IZBRModule>();
