/*
 * Derives an instance's names and identifiers from the executable's file name. ParseHALFileName
 * takes the name's last two underscores: the digit after the last one is the instance number, and
 * the four characters after the one before it are the device subkey. MakeHALInstance uses the
 * digit to index the class and AppID tables, and uses the subkey to build the device key path.
 */
#include "scanhal/module/HALInstance.h"

#include "platform/text/wformat.h"

#include "scanhal/module/HALClassIds.h"

std::optional<HALFileName> ParseHALFileName(std::u16string_view fullPath)
{
    const size_t folderEnd = fullPath.find_last_of(u"\\/");
    const std::u16string_view fileName
        = folderEnd == std::u16string_view::npos ? fullPath : fullPath.substr(folderEnd + 1);

    // For "C:\dir\hal_ABCD_3.exe", last is 8 and secondLast is 3, giving subkey "ABCD", instance 3
    // and halName "hal_ABCD_3".
    const size_t last = fileName.rfind(u'_');
    // An underscore at position 0 is rejected before last - 1 is computed.
    if (last == std::u16string_view::npos || last == 0)
        return std::nullopt;
    const size_t secondLast = fileName.rfind(u'_', last - 1);
    if (secondLast == std::u16string_view::npos)
        return std::nullopt;
    if (last + 1 >= fileName.size() || fileName[last + 1] < u'0' || fileName[last + 1] > u'9')
        return std::nullopt;

    HALFileName parsed;
    // A name without a dot keeps all of its characters.
    parsed.halName = std::u16string(fileName.substr(0, fileName.rfind(u'.')));
    // A middle segment shorter than four characters leaves deviceSubkey empty; a longer one gives
    // only its first four.
    if (last - secondLast - 1 >= 4)
        parsed.deviceSubkey = std::u16string(fileName.substr(secondLast + 1, 4));
    parsed.instanceNumber = fileName[last + 1] - u'0';
    return parsed;
}

std::u16string GuidText(REFGUID guid)
{
    // 39 characters hold the braced 38-character text plus its terminator.
    WCHAR text[39] = {};
    StringFromGUID2(guid, text, 39);
    return text;
}

std::optional<HALInstance> MakeHALInstance(std::u16string_view fullPath)
{
    const std::optional<HALFileName> parsed = ParseHALFileName(fullPath);
    if (!parsed)
        return std::nullopt;

    HALInstance instance;
    instance.halName = parsed->halName;
    // The service name is capped at 256 characters.
    instance.serviceName = parsed->halName.substr(0, 256);
    instance.deviceSubkey = parsed->deviceSubkey;
    // Without a subkey, deviceKeyPath and modulePath stay empty, so every device-key read for this
    // instance fails.
    if (!parsed->deviceSubkey.empty()) {
        instance.deviceKeyPath = kImageClassKeyPath + parsed->deviceSubkey;
        instance.modulePath = std::u16string(fullPath);
    }
    // The parser admits only the digits 0 to 9, and APPID_ZBRHALPQMT has ten entries.
    const auto digit = static_cast<size_t>(parsed->instanceNumber);
    instance.instanceNumber = parsed->instanceNumber;
    instance.clsid = CLSID_ZBRHALPQMT[digit];
    instance.clsidText = GuidText(instance.clsid);
    instance.appIdText = GuidText(APPID_ZBRHALPQMT[digit]);
    instance.instanceText = platform::formatWide(u"%i", parsed->instanceNumber);
    instance.shortName = u"PQMT";
    instance.lldName = u"scanlld.dll";
    instance.tlbIdText = GuidText(LIBID_ZBRHALPQMTServiceLib);
    instance.categoryIdText = GuidText(CATID_ZBRHAL);
    return instance;
}
