/*
 * The proxy and stub of IZBRHAL, registered for its IID while the module that links them is
 * loaded.
 *
 * Arguments in call order (method numbers 0 LockScanner, 1 UnlockScanner, 2 Control, 3 Read):
 *   LockScanner    u32 lPID; pointer flag lpStatus [+ u32 *lpStatus]; u32 dwTimeout
 *   UnlockScanner  pointer flag lpStatus [+ u32 *lpStatus]
 *   Control        u32 lCC; BSTR strXMLIn; pointer flag strXMLOut; pointer flag pvBufIn
 *                  [+ VARIANT]; pointer flag pvBufOut [+ VARIANT]
 *   Read           BSTR strMMRasterName; BSTR strMMMetaData; u32 lSessionBoundary
 * Results: u32 HRESULT, then *lpStatus for a non-NULL lpStatus; for Control the BSTR
 * *strXMLOut and the VARIANT *pvBufOut for those that are not NULL.
 *
 * Decisions: *lpStatus travels both ways, so a server that leaves it alone leaves the
 * client's value alone, as it would in process. A VARIANT of a type that cannot travel fails
 * the call with DISP_E_BADVARTYPE before anything is sent; a server that leaves one in
 * *pvBufOut answers DISP_E_BADVARTYPE and VT_EMPTY in its place.
 */
#include "interfaces/hal/IZBRHAL.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/rpc/proxy_stub.h"
#include "platform/rpc/rpc_channel.h"
#include "platform/rpc/wire_format.h"

namespace {

using platform::rpc::RpcChannel;
using platform::rpc::WireReader;
using platform::rpc::WireWriter;

enum Method : uint16_t { kLockScanner = 0, kUnlockScanner = 1, kControl = 2, kRead = 3 };

void writeStatus(WireWriter &out, const LONG *status)
{
    out.pointerFlag(status);
    if (status)
        out.u32(static_cast<uint32_t>(*status));
}

/* Results shared by every method: the HRESULT first. */
bool readResult(WireReader &in, HRESULT &hr)
{
    uint32_t bits = 0;
    if (!in.u32(bits))
        return false;
    hr = static_cast<HRESULT>(bits);
    return true;
}

bool readLong(WireReader &in, LONG &value)
{
    uint32_t bits = 0;
    if (!in.u32(bits))
        return false;
    value = static_cast<LONG>(bits);
    return true;
}

/* Role: the client's IZBRHAL over one connection. Owns the connection; the last Release
 * closes it. Thread-safe: calls take turns on the connection. */
class IZBRHALProxy final : public platform::ComObject<platform::DispatchNotImplemented<IZBRHAL>>
{
public:
    explicit IZBRHALProxy(std::unique_ptr<RpcChannel> channel) : channel_(std::move(channel)) { }

    HRESULT STDMETHODCALLTYPE LockScanner(LONG lPID, LONG *lpStatus, DWORD dwTimeout) override
    {
        WireWriter args;
        args.u32(static_cast<uint32_t>(lPID));
        writeStatus(args, lpStatus);
        args.u32(dwTimeout);
        return callWithStatus(kLockScanner, args, lpStatus);
    }

    HRESULT STDMETHODCALLTYPE UnlockScanner(LONG *lpStatus) override
    {
        WireWriter args;
        writeStatus(args, lpStatus);
        return callWithStatus(kUnlockScanner, args, lpStatus);
    }

    HRESULT STDMETHODCALLTYPE Control(LONG lCC, BSTR strXMLIn, BSTR *strXMLOut, VARIANT *pvBufIn,
                                      VARIANT *pvBufOut) override
    {
        WireWriter args;
        args.u32(static_cast<uint32_t>(lCC));
        args.bstr(strXMLIn);
        args.pointerFlag(strXMLOut);
        args.pointerFlag(pvBufIn);
        if (pvBufIn && !args.variant(*pvBufIn))
            return DISP_E_BADVARTYPE;
        args.pointerFlag(pvBufOut);
        if (pvBufOut && !args.variant(*pvBufOut))
            return DISP_E_BADVARTYPE;
        std::vector<uint8_t> results;
        HRESULT hr = channel_->call(kControl, args, results);
        if (hr != S_OK)
            return hr;
        WireReader in(results);
        BSTR xmlOut = nullptr;
        VARIANT bufOut;
        VariantInit(&bufOut);
        if (!readResult(in, hr) || (strXMLOut && !in.bstr(xmlOut))
            || (pvBufOut && !in.variant(bufOut)) || !in.atEnd()) {
            SysFreeString(xmlOut);
            VariantClear(&bufOut);
            return channel_->breakConnection();
        }
        if (strXMLOut)
            *strXMLOut = xmlOut;
        if (pvBufOut) {
            VariantClear(pvBufOut);
            *pvBufOut = bufOut;
        }
        return hr;
    }

    HRESULT STDMETHODCALLTYPE Read(BSTR strMMRasterName, BSTR strMMMetaData,
                                   LONG lSessionBoundary) override
    {
        WireWriter args;
        args.bstr(strMMRasterName);
        args.bstr(strMMMetaData);
        args.u32(static_cast<uint32_t>(lSessionBoundary));
        return callWithStatus(kRead, args, nullptr);
    }

private:
    /* A call whose only result besides the HRESULT is *status (when status is not NULL). */
    HRESULT callWithStatus(uint16_t method, WireWriter &args, LONG *status)
    {
        std::vector<uint8_t> results;
        HRESULT hr = channel_->call(method, args, results);
        if (hr != S_OK)
            return hr;
        WireReader in(results);
        LONG value = 0;
        if (!readResult(in, hr) || (status && !readLong(in, value)) || !in.atEnd())
            return channel_->breakConnection();
        if (status)
            *status = value;
        return hr;
    }

    std::unique_ptr<RpcChannel> channel_;
};

HRESULT createProxy(std::unique_ptr<RpcChannel> channel, void **ppv)
{
    IZBRHALProxy *proxy = new IZBRHALProxy(std::move(channel));
    *ppv = static_cast<IZBRHAL *>(proxy);
    return S_OK;
}

/* Reads an optional *lpStatus: present tells whether the client passed a pointer. */
bool readStatus(WireReader &in, bool &present, LONG &value)
{
    return in.pointerFlag(present) && (!present || readLong(in, value));
}

bool stubLockScanner(IZBRHAL &hal, WireReader &in, WireWriter &out)
{
    LONG pid = 0;
    bool hasStatus = false;
    LONG status = 0;
    uint32_t timeout = 0;
    if (!readLong(in, pid) || !readStatus(in, hasStatus, status) || !in.u32(timeout) || !in.atEnd())
        return false;
    const HRESULT hr = hal.LockScanner(pid, hasStatus ? &status : nullptr, timeout);
    out.u32(static_cast<uint32_t>(hr));
    if (hasStatus)
        out.u32(static_cast<uint32_t>(status));
    return true;
}

bool stubUnlockScanner(IZBRHAL &hal, WireReader &in, WireWriter &out)
{
    bool hasStatus = false;
    LONG status = 0;
    if (!readStatus(in, hasStatus, status) || !in.atEnd())
        return false;
    const HRESULT hr = hal.UnlockScanner(hasStatus ? &status : nullptr);
    out.u32(static_cast<uint32_t>(hr));
    if (hasStatus)
        out.u32(static_cast<uint32_t>(status));
    return true;
}

/* The arguments of one Control call as the stub holds them; frees what it holds. */
struct ControlArguments {
    LONG code = 0;
    BSTR xmlIn = nullptr;
    bool hasXmlOut = false;
    BSTR xmlOut = nullptr;
    bool hasBufIn = false;
    VARIANT bufIn {};
    bool hasBufOut = false;
    VARIANT bufOut {};

    ControlArguments()
    {
        VariantInit(&bufIn);
        VariantInit(&bufOut);
    }
    ~ControlArguments()
    {
        SysFreeString(xmlIn);
        SysFreeString(xmlOut);
        VariantClear(&bufIn);
        VariantClear(&bufOut);
    }
    ControlArguments(const ControlArguments &) = delete;
    ControlArguments &operator=(const ControlArguments &) = delete;

    bool read(WireReader &in)
    {
        return readLong(in, code) && in.bstr(xmlIn) && in.pointerFlag(hasXmlOut)
            && in.pointerFlag(hasBufIn) && (!hasBufIn || in.variant(bufIn))
            && in.pointerFlag(hasBufOut) && (!hasBufOut || in.variant(bufOut));
    }
};

bool stubControl(IZBRHAL &hal, WireReader &in, WireWriter &out)
{
    ControlArguments a;
    if (!a.read(in) || !in.atEnd())
        return false;
    HRESULT hr = hal.Control(a.code, a.xmlIn, a.hasXmlOut ? &a.xmlOut : nullptr,
                             a.hasBufIn ? &a.bufIn : nullptr, a.hasBufOut ? &a.bufOut : nullptr);
    VARIANT empty;
    VariantInit(&empty);
    const bool bufOutTravels = !a.hasBufOut || WireWriter::travels(a.bufOut);
    if (!bufOutTravels)
        hr = DISP_E_BADVARTYPE;
    out.u32(static_cast<uint32_t>(hr));
    if (a.hasXmlOut)
        out.bstr(a.xmlOut);
    if (a.hasBufOut)
        (void)out.variant(bufOutTravels ? a.bufOut : empty);
    return true;
}

bool stubRead(IZBRHAL &hal, WireReader &in, WireWriter &out)
{
    BSTR raster = nullptr;
    BSTR meta = nullptr;
    LONG boundary = 0;
    const bool read = in.bstr(raster) && in.bstr(meta) && readLong(in, boundary) && in.atEnd();
    if (read)
        out.u32(static_cast<uint32_t>(hal.Read(raster, meta, boundary)));
    SysFreeString(raster);
    SysFreeString(meta);
    return read;
}

bool invokeStub(void *object, uint16_t method, WireReader &in, WireWriter &out)
{
    IZBRHAL &hal = *static_cast<IZBRHAL *>(object);
    switch (method) {
    case kLockScanner:
        return stubLockScanner(hal, in, out);
    case kUnlockScanner:
        return stubUnlockScanner(hal, in, out);
    case kControl:
        return stubControl(hal, in, out);
    case kRead:
        return stubRead(hal, in, out);
    default:
        return false;
    }
}

const platform::rpc::ProxyStubRegistration g_registration(platform::rpc::ProxyStub {
    IID_IZBRHAL, createProxy, invokeStub});

} // namespace
