/*
 * The RasterBlockDescriptor stand-in: property numbers, null and empty metadata, copies.
 */
#include <gtest/gtest.h>

#include "platform/oleaut/comutil.h"

#include "interfaces/imaging/IRasterBlockDescriptor.h"

#include "peers/imaging/testing/ImagingTestSupport.h"
#include "peers/imaging/tests/ImagingFixture.h"

using platform::ComPtr;

namespace imaging::testing {

namespace {

using RasterBlockDescriptorTest = ImagingTest;

TEST_F(RasterBlockDescriptorTest, PropertiesByNumberStartAtZero)
{
    ComPtr<IRasterBlockDescriptor> descriptor
        = create<IRasterBlockDescriptor>(CLSID_RasterBlockDescriptor);
    const std::optional<DescriptorSnapshot> fresh = readDescriptor(descriptor);
    ASSERT_TRUE(fresh);
    // A fresh descriptor has every property zero, boundary zero and no metadata at all, which is
    // not the same as empty metadata.
    EXPECT_EQ(fresh->properties, Properties {});
    EXPECT_EQ(fresh->boundary, 0);
    EXPECT_FALSE(fresh->metadata);

    for (LONG property = 0; property < RBP_Count; ++property)
        ASSERT_EQ(descriptor->SetProperty(property, property * 10 - 1), S_OK);
    const std::optional<DescriptorSnapshot> set = readDescriptor(descriptor);
    ASSERT_TRUE(set);
    for (LONG property = 0; property < RBP_Count; ++property)
        EXPECT_EQ(set->properties[property], property * 10 - 1) << property;

    LONG value = 0;
    // -1 and RBP_Count lie just outside the valid numbers 0 to RBP_Count - 1.
    for (LONG outside : {-1, static_cast<LONG>(RBP_Count)}) {
        EXPECT_EQ(descriptor->SetProperty(outside, 1), E_INVALIDARG) << outside;
        EXPECT_EQ(descriptor->GetProperty(outside, &value), E_INVALIDARG) << outside;
    }
    EXPECT_EQ(descriptor->GetProperty(RBP_Side, nullptr), E_POINTER);
    EXPECT_EQ(descriptor->CopyFrom(nullptr), E_POINTER);
}

TEST_F(RasterBlockDescriptorTest, MetadataKeepsNullApartFromEmpty)
{
    ComPtr<IRasterBlockDescriptor> descriptor
        = create<IRasterBlockDescriptor>(CLSID_RasterBlockDescriptor);
    // A zero-length BSTR, unlike nullptr, must read back as an empty string rather than as no
    // metadata.
    BSTR empty = SysAllocString(u"");
    ASSERT_EQ(descriptor->SetMetadata(empty), S_OK);
    SysFreeString(empty);
    EXPECT_EQ(readDescriptor(descriptor)->metadata, std::u16string());
    ASSERT_EQ(descriptor->SetMetadata(_bstr_t(u"<Operation><Result/></Operation>")), S_OK);
    EXPECT_EQ(readDescriptor(descriptor)->metadata, u"<Operation><Result/></Operation>");
    // nullptr clears metadata that was set before.
    ASSERT_EQ(descriptor->SetMetadata(nullptr), S_OK);
    EXPECT_FALSE(readDescriptor(descriptor)->metadata);
}

} // namespace

} // namespace imaging::testing
