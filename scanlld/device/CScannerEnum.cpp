/*
 * CScannerEnum: the walk over the image-class interfaces and the path matching rule.
 */
#include "scanlld/device/CScannerEnum.h"

#include <cstdio>

#include "scanlld/device/CDeviceInfoSet.h"
#include "scanlld/device/CDeviceInterfaceDetail.h"

namespace {

/* prefix followed by the id in lower-case hexadecimal, at least four digits. */
std::u16string idText(const char *prefix, DWORD id)
{
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%s%04x", prefix, id);
    return std::u16string(text, text + length);
}

} // namespace

bool CScannerEnum::FindScanners()
{
    m_vecDevicePaths.clear();
    bool found = false;
    for (DWORD index = 0;; ++index) {
        std::u16string path;
        bool obtained = false;
        {
            DWORD error = 0;
            CDeviceInfoSet set(error);
            if (error == 0) {
                CDeviceInterfaceDetail detail(set, index, error);
                if (error == 0 && detail.GetDevicePath()) {
                    path = detail.GetDevicePath();
                    obtained = true;
                }
            }
        }
        if (!obtained)
            break;
        if (IsMatchingPath(path)) {
            m_vecDevicePaths.push_back(path);
            LOG_INFO(u"Device %s recognized, adding to list", path.c_str());
            found = true;
        } else {
            LOG_INFO(u"Device %s not recognized, skipping", path.c_str());
        }
    }
    LOG_INFO(u"FindScanners Exit [%s]", found ? u"TRUE" : u"FALSE");
    return found;
}

bool CScannerEnum::IsMatchingPath(const std::u16string &path) const
{
    if (m_dwVID == 0xFFFF)
        return false;
    const std::u16string vid = idText("vid_", m_dwVID);
    if (m_dwPID == 0xFFFF)
        return path.find(vid) != std::u16string::npos;
    return path.find(vid) != std::u16string::npos
        && path.find(idText("pid_", m_dwPID)) != std::u16string::npos;
}
