/*
 * ITestBulk, the interface of the connection tests, and the class that implements it. Its
 * proxy and stub are registered by test_bulk.cpp, which the test programs link.
 *
 *   Fill       the server answers count bytes (a VT_ARRAY | VT_UI1 of them); *received is
 *              the count that arrived
 *   ProcessId  *pid is the server's process id
 *
 * Each object counts in liveBulks() and leaves the id of the thread that destroyed it in
 * lastBulkGoneOn(); with holdsServer, it also holds the server process's
 * lock, and the last one gone posts the quit message to the thread that releases it.
 */
#pragma once

#include <atomic>

#include "platform/com/class_factory.h"
#include "platform/com/unknwn.h"
#include "platform/oleaut/guid.h"

struct ITestBulk : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Fill(DWORD count, DWORD *received) = 0;
    virtual HRESULT STDMETHODCALLTYPE ProcessId(DWORD *pid) = 0;

protected:
    ~ITestBulk() = default;
};

PLATFORM_DECLARE_IID(ITestBulk, "5C0E8A27-93D1-4B6F-A842-7E19D3B06C58");

namespace rpc_test {

inline constexpr CLSID kBulkClass = platform::guidFromText("A41D6E93-2F7B-4C05-9E38-D15B7A2C60F4");
inline constexpr uint16_t kFill = 0;
inline constexpr uint16_t kProcessId = 1;

std::atomic<int> &liveBulks();
std::atomic<DWORD> &lastBulkGoneOn();

/* A factory of bulk objects, with one reference for the caller. */
IClassFactory *newBulkFactory(bool holdsServer);

} // namespace rpc_test
