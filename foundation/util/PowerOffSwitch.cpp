#include "foundation/util/PowerOffSwitch.h"

#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"

bool IsPowerOffDisabled()
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\pelmora", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened)
        != ERROR_SUCCESS)
        return false;
    platform::UniqueHkey key(opened);
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegQueryValueExW(key.get(), u"DisablePowerOff", nullptr, &type,
                         reinterpret_cast<LPBYTE>(&value), &size)
        != ERROR_SUCCESS)
        return false;
    return type == REG_DWORD && size == sizeof(value) && value != 0;
}
