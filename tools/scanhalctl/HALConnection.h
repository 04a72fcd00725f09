/*
 * HALConnection: a client's IZBRHAL object of one scanner, and Control calls made with their
 * documents as UTF-8 text. connect finds the scanner's HAL class in its device key (HAL_CLSID)
 * and creates the service's object across processes; any other IZBRHAL object (the
 * in-process HAL's) can be taken as well.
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
    explicit HALConnection(platform::ComPtr<IZBRHAL> hal) : hal_(std::move(hal)) { }

    IZBRHAL *hal() const { return hal_; }
    /* One control code; xmlIn null sends a NULL BSTR, pvBufIn a VT_UI4 when set. */
    HalAnswer control(LONG code, const std::string *xmlIn = nullptr,
                      std::optional<ULONG> bufferIn = std::nullopt) const;

private:
    platform::ComPtr<IZBRHAL> hal_;
};

/* "0x%08X" of a result. */
std::string resultText(HRESULT hr);

} // namespace scanhalctl
