/*
 * The in-process HAL: its creation and the open.
 */
#include "InProcessHAL.h"

#include "platform/com/objbase.h"
#include "platform/oleaut/guid.h"
#include "platform/text/utf.h"

#include "interfaces/hal/ZBRHALOpenDocument.h"

#include "tools/scanhalctl/InstalledScanner.h"
#include "tools/scanhalctl/RasterBlockTransport.h"
#include "tools/scanlldctl/ScanCommand.h"

namespace scanpipe {

namespace {

/* The driver's "Cannot connect to the scanner.", which the service's failed open stands for. */
constexpr DWORD kNoConnection = 0x8000;

// Turns a failed open into one line a person can act on. A busy answer gets the same line as any
// other busy HAL call; E_FAIL or ZBRHAL_RC_LLD_FAILED gets the driver's no-connection code with
// the result's text; any other result is taken to mean the service itself could not be reached.
std::string openFailure(HRESULT hr)
{
    if (hr == ZBRHAL_RC_BUSY) {
        const scanlldctl::ReadFailure busy = scanhalctl::halFailure("the open", hr);
        return scanlldctl::scanFailureLine(busy.code, busy.description);
    }
    if (hr == E_FAIL || hr == ZBRHAL_RC_LLD_FAILED)
        return scanlldctl::scanFailureLine(kNoConnection,
                                           "the open answered " + scanhalctl::resultText(hr));
    return "can't reach the scanner's HAL service (" + scanhalctl::resultText(hr)
        + "): is it installed and started?";
}

} // namespace

std::string halClassDocument(const std::u16string &halClass)
{
    return platform::toUtf8(ZBRHALOpenDocument(halClass));
}

// Steps run in order, and each one needs the one before: find the scanner, parse its INPROC_CLSID,
// create the object through COM, then open it with the HAL_CLSID document. COM must already be
// started on this thread. error must not be null, and it holds the line whenever nullopt comes
// back.
std::optional<scanhalctl::HALConnection> bindInProcessHAL(const std::string &deviceKey,
                                                          BusyWait &wait, std::string *error)
{
    const std::optional<scanhalctl::InstalledScanner> scanner
        = scanhalctl::findInstalledScanner(deviceKey, error);
    // findInstalledScanner has already put its reason in *error; this only adds the prefix.
    if (!scanner) {
        *error = "no scanner: " + *error;
        return std::nullopt;
    }
    CLSID inproc {};
    // An empty class text is caught before parsing, so a key without INPROC_CLSID gets the same
    // line as one whose text does not parse.
    if (scanner->inprocClass.empty()
        || FAILED(CLSIDFromString(scanner->inprocClass.c_str(), &inproc))) {
        *error = "no scanner: the device key " + platform::toUtf8(scanner->subkey)
            + " names no in-process HAL (INPROC_CLSID)";
        return std::nullopt;
    }
    platform::ComPtr<IZBRHAL> object;
    const HRESULT created = CoCreateInstance(inproc, nullptr, CLSCTX_INPROC_SERVER, IID_IZBRHAL,
                                             reinterpret_cast<void **>(&object));
    if (FAILED(created)) {
        *error = "the in-process HAL can't be created (" + scanhalctl::resultText(created)
            + "): is scanhalip.dll registered?";
        return std::nullopt;
    }
    scanhalctl::HALConnection hal(std::move(object));
    const std::string request = halClassDocument(scanner->halClass);
    HRESULT opened = S_OK;
    // The open is always tried once. It is tried again only on a busy answer and only while retry
    // allows, with a 200 ms pause each time. With --wait 0, the first busy answer ends the loop.
    do {
        opened = hal.control(ZBRHAL_CC_OPEN, &request).hr;
    } while (wait.retry(opened == ZBRHAL_RC_BUSY));
    // Only S_OK counts as open. A busy answer that outlasted the wait ends up here too.
    if (opened != S_OK) {
        *error = openFailure(opened);
        return std::nullopt;
    }
    return hal;
}

} // namespace scanpipe
