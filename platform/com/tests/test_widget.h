/*
 * The interface of the test class served by com_test_server.dll.
 */
#pragma once

#include "platform/com/oaidl.h"

struct ITestWidget : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG *pResult) = 0;

protected:
    ~ITestWidget() = default;
};

PLATFORM_DECLARE_IID(ITestWidget, "6F1D3C2A-9B7E-4E21-8C55-2D4A1B0E7F10");

inline constexpr CLSID CLSID_TestWidget
    = platform::guidFromText("0C8E4F6B-2A71-4D39-9E0A-5B3C7D1E2F48");
