/*
 * HALConnection: the device key's class, the object across processes, Control calls.
 */
#include "HALConnection.h"

#include <cstdio>

#include "platform/com/objbase.h"
#include "platform/oleaut/bstr.h"
#include "platform/oleaut/guid.h"
#include "platform/oleaut/variant.h"
#include "platform/text/utf.h"

#include "InstalledScanner.h"
#include "tools/scanlldctl/LLDClient.h"

namespace scanhalctl {

std::string resultText(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

std::optional<HALConnection> HALConnection::connect(const std::string &subkey, std::string *error)
{
    const std::optional<InstalledScanner> scanner = findInstalledScanner(subkey, error);
    if (!scanner)
        return std::nullopt;
    CLSID clsid {};
    if (FAILED(CLSIDFromString(scanner->halClass.c_str(), &clsid))) {
        *error = "the device key " + platform::toUtf8(scanner->subkey)
            + " names a malformed HAL class";
        return std::nullopt;
    }
    platform::ComPtr<IZBRHAL> hal;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IZBRHAL,
                                        reinterpret_cast<void **>(&hal));
    if (FAILED(hr)) {
        *error = "can't reach the HAL service of " + platform::toUtf8(scanner->subkey) + " ("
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
