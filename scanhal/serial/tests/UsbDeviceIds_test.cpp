/*
 * The ids a device name carries.
 */
#include <gtest/gtest.h>

#include "platform/text/utf.h"

#include "scanhal/serial/UsbDeviceIds.h"

namespace {

TEST(UsbDeviceIds, ReadFromTheFirstVendorMark)
{
    struct Case {
        std::u16string name;
        bool found;
        ULONG vendor;
        ULONG product;
    };
    // The cases cover lower and upper case names and one-digit ids. They also cover a vendor with
    // no digits, which leaves the product at 0 too, a separator other than "&pid_", and a name
    // with no mark.
    const Case cases[] = {
        {u"\\\\?\\usb#vid_f1a5&pid_0d5e#SIM&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", true, 0xF1A5,
         0x0D5E},
        {u"\\\\?\\USB#VID_F1A5&PID_0D5E#X", true, 0xF1A5, 0x0D5E},
        {u"vid_1&pid_2", true, 1, 2},
        /* The 17 characters end inside the product id. */
        {u"vid_0f1a5&pid_0d5e", true, 0xF1A5, 0x0D5},
        {u"vid_&pid_0d5e", true, 0, 0},
        {u"vid_f1a5#pid_0d5e", true, 0xF1A5, 0},
        {u"\\\\?\\root#image#0000#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", false, 0, 0},
    };
    for (const Case &c : cases) {
        // The trace is in UTF-8 so that a failing case shows its name.
        SCOPED_TRACE(platform::toUtf8(c.name));
        // Every case checks all three fields, so a default left in place is caught as well as a
        // wrong number.
        const UsbDeviceIds ids = ReadUsbDeviceIds(c.name);
        EXPECT_EQ(ids.bFound, c.found);
        EXPECT_EQ(ids.ulVendorId, c.vendor);
        EXPECT_EQ(ids.ulProductId, c.product);
    }
}

} // namespace
