/*
 * What the in-process HAL's tests share: a COM apartment, the calls with their buffers, and
 * the open request the clients write.
 */
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "platform/com/objbase.h"
#include "platform/oleaut/bstr.h"
#include "platform/oleaut/guid.h"
#include "platform/oleaut/variant.h"

#include "scanhalip/inproc/BracedGuidText.h"
#include "scanhalip/inproc/CZBRHALScannerInProc.h"

namespace inproc_test {

/* The open request as the clients write it: the class id between line breaks and a tab. */
inline std::u16string OpenRequest(REFCLSID clsid)
{
    return u"<HAL_CLSID>\r\n\t" + BracedGuidText(clsid) + u"\r\n</HAL_CLSID>";
}

struct ControlAnswer {
    HRESULT hr;
    std::u16string xmlOut;
    bool xmlOutNull;
};

/* Control with an XML text (NULL when null) and empty buffers. */
inline ControlAnswer CallControl(CZBRHALScannerInProc &object, LONG lCC,
                                 const WCHAR *strXml = nullptr)
{
    platform::UniqueBstr in(SysAllocString(strXml));
    BSTR out = nullptr;
    VARIANT bufIn;
    VARIANT bufOut;
    VariantInit(&bufIn);
    VariantInit(&bufOut);
    const HRESULT hr = object.raw_Control(lCC, in.get(), &out, &bufIn, &bufOut);
    platform::UniqueBstr owned(out);
    return {hr, out ? std::u16string(out) : std::u16string(), out == nullptr};
}

inline HRESULT CallRead(CZBRHALScannerInProc &object, LONG lBoundary,
                        const WCHAR *strRaster = u"Raster", const WCHAR *strMeta = u"None")
{
    platform::UniqueBstr raster(SysAllocString(strRaster));
    platform::UniqueBstr meta(SysAllocString(strMeta));
    return object.raw_Read(raster.get(), meta.get(), lBoundary);
}

/* Every test of these programs runs in the multithreaded apartment. */
class ApartmentTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override { CoUninitialize(); }
};

} // namespace inproc_test
