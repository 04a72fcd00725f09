/*
 * The Buttons document's presses, the DisableButtons mask and the consumer's event names.
 */
#include <gtest/gtest.h>

#include "platform/text/utf.h"

#include "interfaces/buttonconsumer/ZBRButtonEventConsumer.h"

#include "scanhal/scanner/HALButtons.h"

namespace {

// One Button element with CRLF line ends: the ID, an Event with its Function and length text, and
// an XPath in CDATA.
std::u16string button(int id, int function, const char16_t *length)
{
    const std::string text = "<Button ID=\"" + std::to_string(id) + "\">\r\n<Event Function=\""
        + std::to_string(function) + "\">" + platform::toUtf8(length)
        + "</Event>\r\n<XPath><![CDATA[/Scanner/Buttons/List/Item[@ID=\"Button" + std::to_string(id)
        + "\"]]]></XPath>\r\n</Button>\r\n";
    return platform::toUtf16(text);
}

std::u16string buttons(const std::u16string &inner)
{
    return u"<Buttons>\r\n" + inner + u"</Buttons>";
}

} // namespace

TEST(HALButtons, PressesOfADocument)
{
    // Each expected press is {button, function, long press}.
    const struct {
        const char *name;
        std::u16string document;
        std::vector<HALButtonPress> presses;
    } cases[] = {
        {"short press of button 2", buttons(button(2, 1, u"Short")), {{2, 1, false}}},
        {"long press of button 3", buttons(button(3, 2, u"Long")), {{3, 2, true}}},
        {"every button counts",
         buttons(button(2, 4, u"Short") + button(3, 4, u"Long")),
         {{2, 4, false}, {3, 4, true}}},
        {"other buttons are skipped",
         buttons(button(0, 1, u"Short") + button(3, 1, u"Short")),
         {{3, 1, false}}},
        {"a press without event keeps function 1",
         u"<Buttons><Button ID=\"2\"/></Buttons>",
         {{2, 1, false}}},
        {"an event alone presses nothing", u"<Buttons><Event Function=\"3\"/></Buttons>", {}},
        {"no presses", buttons(u""), {}},
        {"not a document", u"<Buttons>", {}},
    };
    // Only IDs 2 and 3 count, a Button with no Event presses function 1 short, and an Event
    // outside a Button or a broken document presses nothing.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseButtons(c.document.c_str()), c.presses);
    }
    // A null document gives no presses.
    EXPECT_TRUE(ParseButtons(nullptr).empty());
}

TEST(HALButtons, MaskDropsPresses)
{
    // Bit 0 and bit 16 drop button 2's presses, both lengths and long only; bit 1 drops button 3's
    // short press and bit 17 only its long one.
    const struct {
        DWORD mask;
        HALButtonPress press;
        bool kept;
    } cases[] = {
        {0, {2, 1, false}, true},       {0x1, {2, 1, false}, false},
        {0x1, {2, 1, true}, false},     {0x1, {3, 1, false}, true},
        {0x10000, {2, 1, true}, false}, {0x10000, {2, 1, false}, true},
        {0x10000, {3, 1, true}, true},  {0x2, {3, 1, false}, false},
        {0x20000, {3, 1, true}, false}, {0x20000, {3, 1, false}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << c.mask << " button "
                                        << c.press.button << (c.press.longPress ? " long" : ""));
        EXPECT_EQ(IsButtonKept(c.press, c.mask), c.kept);
    }
}

TEST(HALButtons, EventNames)
{
    // Every name starts with Global\, the consumer id in braces and the device name, each part
    // ended by "!".
    const std::u16string prefix
        = u"Global\\{" + std::u16string(ZBR_BUTTON_EVENT_CONSUMER_ID) + u"}!Orbit Scanner #2!";
    EXPECT_EQ(ConfigureEventName(u"Orbit Scanner #2"), prefix + u"Configure");
    // Button 2 maps to SIMPLEX and button 3 to DUPLEX, then F and the function, then !0 for a
    // short press or !10 for a long one.
    EXPECT_EQ(FunctionEventName(u"Orbit Scanner #2", {2, 1, false}), prefix + u"SIMPLEX:F1!0");
    EXPECT_EQ(FunctionEventName(u"Orbit Scanner #2", {3, 2, true}), prefix + u"DUPLEX:F2!10");
}
