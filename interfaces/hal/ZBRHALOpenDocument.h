/*
 * The XML in of the open code (ZBRHAL_CC_OPEN): the device's HAL class identifier as the
 * text of HAL_CLSID, on a line of its own; with doNotCombine, the element asks the HAL not to
 * combine the device with another.
 *
 * Thread-safe (no state).
 */
#pragma once

#include <string>
#include <string_view>

inline std::u16string ZBRHALOpenDocument(std::u16string_view halClsid, bool doNotCombine = false)
{
    std::u16string xml
        = doNotCombine ? u"<HAL_CLSID DoNotCombine=\"1\">\r\n\t" : u"<HAL_CLSID>\r\n\t";
    xml += halClsid;
    xml += u"\r\n</HAL_CLSID>";
    return xml;
}
