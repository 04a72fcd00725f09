/*
 * A new object of an in-process class from the class object, which the first creation gets
 * and the caller keeps for the next: looking a class up in the registry costs a read more
 * than its own work with the objects it creates.
 */
#pragma once

#include "platform/com/objbase.h"
#include "platform/oleaut/comptr.h"

template<typename T>
HRESULT CreateFromClass(REFCLSID clsid, platform::ComPtr<IClassFactory> &factory,
                        platform::ComPtr<T> &object)
{
    if (!factory) {
        const HRESULT hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                            reinterpret_cast<void **>(&factory));
        if (FAILED(hr))
            return hr;
    }
    return factory->CreateInstance(nullptr, platform::uuidOf<T>(),
                                   reinterpret_cast<void **>(&object));
}
