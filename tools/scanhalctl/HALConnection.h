/*
 * HALConnection: a client's object of the HAL service of one scanner: the scanner's class is
 * found in its device key (HAL_CLSID), the object is created across processes, and Control
 * calls are made with their documents as UTF-8 text.
 *
 * Ownership: owns its IZBRHAL reference. Thread rule: thread-bound.
 */
#pragma once

#include <optional>
#include <string>

#include "platform/oleaut/comptr.h"

#include "interfaces/hal/IZBRHAL.h"
#include "interfaces/hal/ZBRHALCodes.h"

namespace scanhalctl {

struct HalAnswer {
    HRESULT hr = E_FAIL;
    std::string text; /* strXMLOut, empty when none came */
};

class HALConnection
{
public:
    /* The device key's subkey ("0003"), or the first that names a HAL class when empty;
     * nothing with the reason in *error. */
    static std::optional<HALConnection> connect(const std::string &subkey, std::string *error);

    IZBRHAL *hal() const { return hal_; }
    /* One control code; xmlIn null sends a NULL BSTR, pvBufIn a VT_UI4 when set. */
    HalAnswer control(LONG code, const std::string *xmlIn = nullptr,
                      std::optional<ULONG> bufferIn = std::nullopt) const;

private:
    explicit HALConnection(platform::ComPtr<IZBRHAL> hal) : hal_(std::move(hal)) { }

    platform::ComPtr<IZBRHAL> hal_;
};

/* "0x%08X" of a result. */
std::string resultText(HRESULT hr);

} // namespace scanhalctl
