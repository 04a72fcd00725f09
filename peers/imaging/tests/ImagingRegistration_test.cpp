/*
 * Registration: the classes are created by CLSID in process once registered in the world,
 * and not after they are unregistered.
 */
#include <gtest/gtest.h>

#include "platform/com/objbase.h"

#include "interfaces/imaging/ImagingIdentifiers.h"

#include "peers/imaging/register/ImagingRegistration.h"

namespace imaging {

namespace {

HRESULT createAny(REFCLSID clsid)
{
    IUnknown *object = nullptr;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                        reinterpret_cast<void **>(&object));
    if (object)
        object->Release();
    return hr;
}

TEST(ImagingRegistration, ClassesAreCreatedByClsidWhileRegistered)
{
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    const CLSID classes[] = {CLSID_VBuffer, CLSID_RasterBlocks, CLSID_RasterBlockDescriptor};
    for (const CLSID &clsid : classes)
        EXPECT_EQ(createAny(clsid), REGDB_E_CLASSNOTREG);
    ASSERT_EQ(registerImagingFramework(), S_OK);
    for (const CLSID &clsid : classes)
        EXPECT_EQ(createAny(clsid), S_OK);
    ASSERT_EQ(unregisterImagingFramework(), S_OK);
    for (const CLSID &clsid : classes)
        EXPECT_EQ(createAny(clsid), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(unregisterImagingFramework(), S_OK); /* nothing left to remove */
    CoUninitialize();
}

} // namespace

} // namespace imaging
