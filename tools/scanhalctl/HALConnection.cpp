/*
 * HALConnection: the device key's class, the object across processes, Control calls.
 */
#include "HALConnection.h"

#include <cstdio>

#include "platform/com/objbase.h"
#include "platform/oleaut/bstr.h"
#include "platform/oleaut/guid.h"
#include "platform/oleaut/variant.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"
#include "platform/text/utf.h"

#include "tools/scanlldctl/LLDClient.h"

namespace scanhalctl {

namespace {

constexpr const WCHAR *kImageClassKey
    = u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

std::optional<std::u16string> halClassOf(HKEY classKey, const std::u16string &subkey)
{
    WCHAR text[64] = {};
    DWORD size = sizeof text;
    DWORD type = 0;
    if (RegGetValueW(classKey, subkey.c_str(), u"HAL_CLSID", RRF_RT_REG_SZ, &type, text, &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    return std::u16string(text);
}

} // namespace

std::string resultText(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

std::optional<HALConnection> HALConnection::connect(const std::string &subkey, std::string *error)
{
    HKEY raw = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kImageClassKey, 0, KEY_READ, &raw) != ERROR_SUCCESS) {
        *error = "no scanner is installed (no image device class key)";
        return std::nullopt;
    }
    platform::UniqueHkey classKey(raw);
    std::optional<std::u16string> clsidText;
    std::u16string chosen = platform::toUtf16(subkey);
    if (!chosen.empty()) {
        clsidText = halClassOf(classKey.get(), chosen);
    } else {
        WCHAR name[256];
        for (DWORD index = 0; !clsidText; ++index) {
            DWORD length = 256;
            if (RegEnumKeyExW(classKey.get(), index, name, &length, nullptr, nullptr, nullptr,
                              nullptr)
                != ERROR_SUCCESS)
                break;
            chosen = name;
            clsidText = halClassOf(classKey.get(), chosen);
        }
    }
    if (!clsidText) {
        *error = subkey.empty() ? "no installed scanner names a HAL class"
                                : "the device key " + subkey + " names no HAL class";
        return std::nullopt;
    }
    CLSID clsid {};
    if (FAILED(CLSIDFromString(clsidText->c_str(), &clsid))) {
        *error = "the device key " + platform::toUtf8(chosen) + " names a malformed HAL class";
        return std::nullopt;
    }
    platform::ComPtr<IZBRHAL> hal;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IZBRHAL,
                                        reinterpret_cast<void **>(&hal));
    if (FAILED(hr)) {
        *error = "can't reach the HAL service of " + platform::toUtf8(chosen) + " ("
            + resultText(hr) + "): is it installed and started?";
        return std::nullopt;
    }
    return HALConnection(std::move(hal));
}

HalAnswer HALConnection::control(LONG code, const std::string *xmlIn,
                                 std::optional<ULONG> bufferIn) const
{
    BSTR in = xmlIn ? SysAllocString(platform::toUtf16(*xmlIn).c_str()) : nullptr;
    BSTR out = nullptr;
    VARIANT bufIn;
    VARIANT bufOut;
    VariantInit(&bufIn);
    VariantInit(&bufOut);
    if (bufferIn) {
        bufIn.vt = VT_UI4;
        bufIn.ulVal = *bufferIn;
    }
    HalAnswer answer;
    answer.hr = hal_->Control(code, in, &out, &bufIn, &bufOut);
    answer.text = scanlldctl::takeText(out);
    SysFreeString(in);
    VariantClear(&bufIn);
    VariantClear(&bufOut);
    return answer;
}

} // namespace scanhalctl
