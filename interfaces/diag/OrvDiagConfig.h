/*
 * The diagnostics configuration server's interfaces, as its clients see them (type library
 * OrvDiagnosticConfigLib): IOrvDiagConfig, the feature collection IOrvDiagFeatures and the
 * change events _IOrvDiagConfigEvents, with their identifiers.
 *
 * Decisions: the identifiers are this project's own. Both interfaces are dual in shape but
 * bound early through the vtable (IDispatch itself answers E_NOTIMPL). Levels are 32-bit
 * level-bit words. Only the methods the system calls exist.
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/com/oaidl.h"
#include "platform/oleaut/bstr.h"
#include "platform/oleaut/guid.h"

struct IOrvDiagFeatures : public IDispatch {
    /* The feature name at index (1 to the count); E_INVALIDARG outside. */
    virtual HRESULT STDMETHODCALLTYPE GetItem(LONG index, BSTR *pbstrFeature) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG *pCount) = 0;

protected:
    ~IOrvDiagFeatures() = default;
};

struct IOrvDiagConfig : public IDispatch {
    /* Registers the feature for the selected application; answers its level bits. */
    virtual HRESULT STDMETHODCALLTYPE RegisterFeature(BSTR bstrFeature, ULONG *pLevel) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFeatureLevel(BSTR bstrFeature, ULONG *pLevel) = 0;
    /* Selects the company the calls below concern. */
    virtual HRESULT STDMETHODCALLTYPE SetCompany(BSTR bstrCompany) = 0;
    /* Selects the application for the calls that follow. */
    virtual HRESULT STDMETHODCALLTYPE AddApplication(BSTR bstrApplication) = 0;
    /* The application's configured and registered features; the object answers
     * IOrvDiagFeatures. */
    virtual HRESULT STDMETHODCALLTYPE GetFeatures(BSTR bstrApplication, IDispatch **ppFeatures) = 0;
    /* The emitter library's path; empty when none is configured. */
    virtual HRESULT STDMETHODCALLTYPE GetEmitterPath(BSTR *pbstrPath) = 0;

protected:
    ~IOrvDiagConfig() = default;
};

/* Dispatch events; dispatch id 1, no arguments: the configuration changed. */
struct _IOrvDiagConfigEvents : public IDispatch {
protected:
    ~_IOrvDiagConfigEvents() = default;
};

inline constexpr DISPID DISPID_ORVDIAG_CONFIGCHANGED = 1;

PLATFORM_DECLARE_IID(IOrvDiagFeatures, "5E2B7A10-3C4D-4F61-8A92-1D0E6B7C3F01");
PLATFORM_DECLARE_IID(IOrvDiagConfig, "5E2B7A10-3C4D-4F61-8A92-1D0E6B7C3F02");
PLATFORM_DECLARE_IID(_IOrvDiagConfigEvents, "5E2B7A10-3C4D-4F61-8A92-1D0E6B7C3F03");

inline constexpr CLSID CLSID_OrvDiagConfig
    = platform::guidFromText("5E2B7A10-3C4D-4F61-8A92-1D0E6B7C3F10");
