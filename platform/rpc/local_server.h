/*
 * Internal to the COM runtime: class objects served to other processes, and activation of
 * classes that other processes serve.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/rpc/local_server.h is internal to libplatform"
#endif

#include <optional>

#include "platform/base/wintypes.h"
#include "platform/com/unknwn.h"

namespace platform::rpc {

/* Serves object (an IClassFactory) to other processes under the registration's cookie;
 * with REGCLS_SUSPENDED it waits for CoResumeClassObjects. Holds a reference until the
 * cookie is revoked. */
HRESULT registerLocalServer(DWORD cookie, REFCLSID clsid, IUnknown *object, DWORD flags);
/* Stops serving the cookie's class; nothing for a cookie that is not served. Connections
 * made before stay. */
void revokeLocalServer(DWORD cookie);

/* How many times the server process's lock count has returned to 0, or nullopt from such a
 * return until its classes are resumed: the server is shutting down and makes no more
 * objects. An activation that reads the same number before and after it made its object
 * made it while the server was not shutting down. */
std::optional<unsigned> serverServing();

/* Connects to the process serving the class, starting it first when none does, and makes
 * one object there: *ppv gets the proxy of riid over the new connection. */
HRESULT createLocalInstance(REFCLSID clsid, REFIID riid, void **ppv);

} // namespace platform::rpc
