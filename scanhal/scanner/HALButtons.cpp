/*
 * Reads button presses from the driver's Buttons XML and builds the global event names that the
 * button consumer waits on. The DisableButtons mask filters out some presses.
 */
#include "scanhal/scanner/HALButtons.h"

#include "platform/text/wformat.h"

#include "interfaces/buttonconsumer/ZBRButtonEventConsumer.h"

#include "foundation/xmlstore/MSXML6StoreSTL.h"

namespace {

/* The driver's table holds 16 buttons. */
constexpr int kMaxButtons = 16;

} // namespace

std::vector<HALButtonPress> ParseButtons(const WCHAR *text)
{
    std::vector<HALButtonPress> presses;
    MSXML6StoreSTL store;
    // A null text, unparsable XML or a missing root all give an empty list.
    if (!text || !store.LoadXML(text) || !store.MoveToRoot())
        return presses;
    std::u16string value;
    // A document that carries a top-level Event element reports no presses.
    if (store.GetTextAt(u"/Buttons/Event", value))
        return presses;

    int function = 1;
    // Stops at the first missing Button element or after 16 elements, whichever comes first.
    for (int index = 1; index <= kMaxButtons; ++index) {
        const std::u16string button = platform::formatWide(u"(/Buttons/Button)[%d]", index);
        if (!store.GetTextAt(button.c_str(), value))
            break;
        const int id = store.GetIntAt((button + u"/@ID").c_str(), -1);
        // Buttons other than 2 and 3 are skipped before their Function is read, so they never
        // change the carried function number.
        if (id != 2 && id != 3)
            continue;
        const int eventFunction = store.GetIntAt((button + u"/Event/@Function").c_str(), -1);
        // A button without Event/@Function reuses the previous kept button's function, starting
        // from 1.
        if (eventFunction != -1)
            function = eventFunction;
        const bool longPress
            = store.GetTextAt((button + u"/Event").c_str(), value) && value == u"Long";
        presses.push_back({id, function, longPress});
    }
    return presses;
}

bool IsButtonKept(const HALButtonPress &press, DWORD dwMask)
{
    // Any button other than 2 is treated as button 3. The short bit drops both short and long
    // presses, while the long bit drops only long presses. For example, with mask 0x10000,
    // {2,1,true} is dropped and {2,1,false} is kept.
    const DWORD dwShort = press.button == 2 ? HAL_MASK_BUTTON2 : HAL_MASK_BUTTON3;
    const DWORD dwLong = press.button == 2 ? HAL_MASK_BUTTON2_LONG : HAL_MASK_BUTTON3_LONG;
    return !(dwMask & dwShort) && !(press.longPress && (dwMask & dwLong));
}

std::u16string ConfigureEventName(const std::u16string &strFriendlyName)
{
    return platform::formatWide(u"Global\\{%s}!%s!Configure", ZBR_BUTTON_EVENT_CONSUMER_ID,
                                strFriendlyName.c_str());
}

std::u16string FunctionEventName(const std::u16string &strFriendlyName, const HALButtonPress &press)
{
    // For example, button 3 with function 2 gives "...DUPLEX:F2!10", and button 2 with function 2
    // gives "...SIMPLEX:F2!1".
    const bool bDuplex = press.button == 3;
    return platform::formatWide(u"Global\\{%s}!%s!%s:F%d!%d", ZBR_BUTTON_EVENT_CONSUMER_ID,
                                strFriendlyName.c_str(), bDuplex ? u"DUPLEX" : u"SIMPLEX",
                                press.function, bDuplex ? press.function + 8 : press.function - 1);
}
