/*
 * The look-up of installed scanners over device keys that name both classes, one of them or
 * none.
 */
#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"

#include "peers/devicekeys/InstalledDevices.h"

using devicekeys::findInstalledDevice;
using devicekeys::Needs;

namespace {

constexpr const char16_t *kHal = u"{11111111-2222-3333-4444-555555555555}";
constexpr const char16_t *kInproc = u"{66666666-7777-8888-9999-000000000000}";

void writeKey(const std::u16string &subkey, const char16_t *hal, const char16_t *inproc)
{
    HKEY raw = nullptr;
    const std::u16string path = std::u16string(ZBR_IMAGE_CLASS_KEY) + u"\\" + subkey;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &raw, nullptr),
              ERROR_SUCCESS);
    const platform::UniqueHkey key(raw);
    for (const auto &[name, value] : {std::pair {u"HAL_CLSID", hal}, {u"INPROC_CLSID", inproc}}) {
        if (!value)
            continue;
        const std::u16string text(value);
        ASSERT_EQ(RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
    }
}

} // namespace

TEST(InstalledDevices, NoImageClassKeyFindsNothing)
{
    EXPECT_FALSE(findInstalledDevice(u"", Needs::HALClass));
    EXPECT_FALSE(findInstalledDevice(u"0000", Needs::HALClass));
}

TEST(InstalledDevices, FirstKeyThatNamesWhatIsNeeded)
{
    writeKey(u"0000", nullptr, kInproc);
    writeKey(u"0001", kHal, nullptr);
    writeKey(u"0002", kHal, kInproc);
    const struct {
        const char *name;
        const char16_t *subkey;
        Needs needs;
        const char16_t *found; /* nullptr: nothing */
    } cases[] = {
        {"first with a HAL class", u"", Needs::HALClass, u"0001"},
        {"first with both classes", u"", Needs::BothClasses, u"0002"},
        {"named, with a HAL class", u"0001", Needs::HALClass, u"0001"},
        {"named, without the in-process class", u"0001", Needs::BothClasses, nullptr},
        {"named, without a HAL class", u"0000", Needs::HALClass, nullptr},
        {"named, missing", u"0009", Needs::HALClass, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto device = findInstalledDevice(c.subkey, c.needs);
        ASSERT_EQ(device.has_value(), c.found != nullptr);
        if (!device)
            continue;
        EXPECT_EQ(device->subkey, c.found);
        EXPECT_EQ(device->halClass, kHal);
        EXPECT_EQ(device->keyPath(), std::u16string(ZBR_IMAGE_CLASS_KEY) + u"\\" + c.found);
    }
    EXPECT_EQ(findInstalledDevice(u"0002", Needs::HALClass)->inprocClass, kInproc);
    EXPECT_EQ(findInstalledDevice(u"0001", Needs::HALClass)->inprocClass, u"");
}
