/*
 * The scripted driver library: Control and Read answer from the script of FakeLLD.h.
 * Built twice: as scanlld.dll, and without Read as scanlld_noread.dll.
 */
#include "scanhal/tests/support/FakeLLD.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/synchapi.h"
#include "platform/oleaut/bstr.h"

#include "interfaces/lld/LLDControlCodes.h"
#include "interfaces/lld/scanlld.h"

// C linkage and default visibility keep the exported names plain, so they can be looked up by
// name.
#define FAKE_LLD_EXPORT extern "C" __attribute__((visibility("default")))

using namespace scanhal::test;

namespace {

// Each loaded copy of the library has one script, created on first use; FakeLLDGetScript hands out
// its address.
FakeLLDScript &script()
{
    static FakeLLDScript instance;
    return instance;
}

// Called with the script's lock held. The front answer is popped only while others remain behind
// it, so the last one repeats. With no answers, LLD_CC_OPEN returns kFakeHandle's bytes and other
// codes a bare success.
FakeControlAnswer nextAnswer(DWORD code)
{
    auto found = script().control.find(code);
    if (found == script().control.end() || found->second.empty())
        return code == LLD_CC_OPEN ? FakeValueAnswer(kFakeHandle) : FakeControlAnswer {};
    FakeControlAnswer answer = found->second.front();
    if (found->second.size() > 1)
        found->second.pop_front();
    return answer;
}

// Built from the length, so the text is copied as given.
BSTR allocString(const std::u16string &text)
{
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

} // namespace

FAKE_LLD_EXPORT FakeLLDScript *FakeLLDGetScript()
{
    return &script();
}

FAKE_LLD_EXPORT BOOL Control(PVOID pvDevHandle, DWORD dwControlCode, BSTR strIn, BSTR *pstrOut,
                             PVOID pIn, SIZE_T stSizeIn, PVOID pOut, SIZE_T *pstActualSizeOut,
                             BSTR *pstrErrorOut)
{
    FakeControlAnswer answer;
    {
        std::lock_guard<std::mutex> guard(script().lock);
        FakeControlCall call;
        call.handle = pvDevHandle;
        call.code = dwControlCode;
        if (strIn)
            call.strIn = std::u16string(strIn, SysStringLen(strIn));
        if (pIn)
            call.in.assign(static_cast<BYTE *>(pIn), static_cast<BYTE *>(pIn) + stSizeIn);
        call.hasOut = pOut != nullptr;
        // The capacity is the size the caller passed in *pstActualSizeOut, read before it is
        // overwritten below.
        call.capacity = pstActualSizeOut ? *pstActualSizeOut : 0;
        script().controlCalls.push_back(call);
        answer = nextAnswer(dwControlCode);
    }
    // The wait comes after the lock is released so other calls, such as the button thread's, can
    // proceed meanwhile. heldCalls is counted before the wait.
    const HANDLE hold = script().holdRelease;
    if (hold && dwControlCode == script().holdCode) {
        ++script().heldCalls;
        WaitForSingleObject(hold, 10000);
    }
    if (answer.xmlOut && pstrOut)
        *pstrOut = allocString(*answer.xmlOut);
    // With pOut, the copy is clamped to the caller's capacity. Without it, only the full size is
    // reported, as for a size query.
    if (pstActualSizeOut && !answer.bytesOut.empty()) {
        const SIZE_T size
            = pOut ? std::min(*pstActualSizeOut, answer.bytesOut.size()) : answer.bytesOut.size();
        if (pOut)
            std::memcpy(pOut, answer.bytesOut.data(), size);
        *pstActualSizeOut = size;
    }
    if (answer.errorDocument && pstrErrorOut)
        *pstrErrorOut = allocString(*answer.errorDocument);
    return answer.ok;
}

#ifndef FAKE_LLD_WITHOUT_READ
FAKE_LLD_EXPORT BOOL Read(PVOID pvDevHandle, BYTE *pbyBufferOut, SIZE_T *pstActualSizeOut,
                          BSTR *pstrMetaOut, DWORD *pdwBoundary)
{
    std::lock_guard<std::mutex> guard(script().lock);
    // *pstActualSizeOut is read unconditionally, so callers must pass it.
    script().readCalls.push_back({pvDevHandle, *pstActualSizeOut, pdwBoundary ? *pdwBoundary : 0});
    if (script().reads.empty()) {
        *pstActualSizeOut = 0;
        return FALSE;
    }
    const FakeReadAnswer answer = script().reads.front();
    script().reads.pop_front();
    // Bytes are written even for a failing answer, but the reported size is then 0.
    const SIZE_T size = std::min(answer.bytes, *pstActualSizeOut);
    std::memset(pbyBufferOut, answer.fill, size);
    *pstActualSizeOut = answer.ok ? size : 0;
    if (answer.meta)
        *pstrMetaOut = allocString(*answer.meta);
    if (answer.boundary)
        *pdwBoundary = *answer.boundary;
    return answer.ok;
}
#endif
