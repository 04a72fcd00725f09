/*
 * The name of a scanner's present event, the manual-reset event that the HAL service creates
 * and keeps signalled while the device is there; the driver opens only devices whose event is
 * signalled. Shared by the driver, which probes it, and by whoever stands in for the service.
 *
 * The name is "Global\ZBR_", the device path from "VID_" up to (not including) the
 * image-class GUID "#{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}", upper-cased (a to z) with every
 * '&' as '_', and "_ON". A path without both parts (or with the GUID first) has no event.
 */
#pragma once

#include <string>

/* The event's name, or an empty text when the path names none. */
inline std::u16string GetPresentEventName(const std::u16string &strDevicePath)
{
    std::u16string path = strDevicePath;
    for (char16_t &c : path) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    }
    const size_t vid = path.find(u"VID_");
    const size_t guid = path.find(u"#{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}");
    if (vid == std::u16string::npos || guid == std::u16string::npos || guid < vid)
        return {};
    std::u16string name = u"Global\\ZBR_";
    for (size_t i = vid; i < guid; ++i)
        name += path[i] == u'&' ? u'_' : path[i];
    return name + u"_ON";
}
