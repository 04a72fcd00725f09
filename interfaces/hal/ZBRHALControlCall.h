/*
 * One IZBRHAL::Control call with empty buffers, as the HAL's clients make for the codes that
 * carry documents only: the XML in (none for a null pointer) and, when asked for, the XML
 * out. Answers the call's result; what the call returned is freed.
 *
 * Thread-safe (no state).
 */
#pragma once

#include <string>

#include "platform/oleaut/bstr.h"
#include "platform/oleaut/variant.h"

#include "interfaces/hal/IZBRHAL.h"

inline HRESULT ZBRHALControlCall(IZBRHAL *hal, LONG code, const std::u16string *xmlIn,
                                 std::u16string *xmlOut = nullptr)
{
    BSTR in = xmlIn ? SysAllocStringLen(xmlIn->data(), static_cast<UINT>(xmlIn->size())) : nullptr;
    BSTR out = nullptr;
    VARIANT bufIn;
    VARIANT bufOut;
    VariantInit(&bufIn);
    VariantInit(&bufOut);
    const HRESULT hr = hal->Control(code, in, &out, &bufIn, &bufOut);
    if (xmlOut && out)
        *xmlOut = std::u16string(out, SysStringLen(out));
    SysFreeString(in);
    SysFreeString(out);
    VariantClear(&bufIn);
    VariantClear(&bufOut);
    return hr;
}
