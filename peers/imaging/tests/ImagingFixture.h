/*
 * The fixture of the stand-ins' tests: the framework registered in the test's world and
 * the thread in the multithreaded apartment, and creation of the classes by CLSID.
 */
#pragma once

#include <gtest/gtest.h>

#include "platform/com/objbase.h"
#include "platform/oleaut/comptr.h"

#include "peers/imaging/register/ImagingRegistration.h"

namespace imaging::testing {

class ImagingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_EQ(registerImagingFramework(), S_OK);
    }
    void TearDown() override { CoUninitialize(); }

    template<typename Interface> static platform::ComPtr<Interface> create(REFCLSID clsid)
    {
        platform::ComPtr<Interface> object;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object)),
                  S_OK);
        return object;
    }
};

} // namespace imaging::testing
