/*
 * The scripted driver library of the HAL's unit tests: a shared library named scanlld.dll,
 * built into the tests' own folder so that a plain-name load from a test program finds it
 * first, with the driver's two exports and FakeLLDGetScript, which hands the test the
 * library's script.
 *
 * Control answers per code, in order; the last answer of a code repeats. A code without
 * answers succeeds with nothing written, except LLD_CC_OPEN, which hands out kFakeHandle.
 * Read answers in order; without one left, Read fails with no document. Every call is logged.
 * While holdCode and holdRelease are set, a Control call of that code, once logged, waits
 * (outside the script's lock, up to 10 s) until the event is set, so a test can act while the
 * call is in the driver.
 *
 * A test binds the script through FakeLLD::load() (which keeps the library loaded for the
 * test, so the script survives the scanner objects' loads and frees).
 *
 * Thread-safe: the script's lock guards every member; the button thread calls concurrently.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/module/library.h"

namespace scanhal::test {

/* The device handle the fake open hands out. */
inline constexpr ULONGLONG kFakeHandle = 0x5CA11D;

struct FakeControlAnswer {
    BOOL ok = TRUE;
    /* Stored into *pstrOut when set. */
    std::optional<std::u16string> xmlOut;
    /* Copied into pOut (up to its capacity) and its size reported; the size alone when pOut
     * is null. */
    std::vector<BYTE> bytesOut;
    /* Stored into *pstrErrorOut when set. */
    std::optional<std::u16string> errorDocument;
};

struct FakeReadAnswer {
    BOOL ok = TRUE;
    /* Bytes written, each `fill`; clamped to the buffer's size. */
    SIZE_T bytes = 0;
    BYTE fill = 0;
    /* The metadata document or, on failure, the result document; none when not set. */
    std::optional<std::u16string> meta;
    /* Stored into *pdwBoundary when set: a refusal stores none. */
    std::optional<DWORD> boundary = 1;
};

struct FakeControlCall {
    PVOID handle = nullptr;
    DWORD code = 0;
    std::optional<std::u16string> strIn;
    std::vector<BYTE> in;
    bool hasOut = false;
    SIZE_T capacity = 0;
};

struct FakeReadCall {
    PVOID handle = nullptr;
    SIZE_T capacity = 0;
    DWORD boundaryIn = 0; /* *pdwBoundary as the caller passed it */
};

struct FakeLLDScript {
    std::mutex lock;
    std::map<DWORD, std::deque<FakeControlAnswer>> control;
    std::deque<FakeReadAnswer> reads;
    std::vector<FakeControlCall> controlCalls;
    std::vector<FakeReadCall> readCalls;
    std::atomic<DWORD> holdCode {0};
    std::atomic<HANDLE> holdRelease {nullptr};
    std::atomic<int> heldCalls {0}; /* calls that waited on holdRelease */

    void answer(DWORD code, std::vector<FakeControlAnswer> answers)
    {
        std::lock_guard<std::mutex> guard(lock);
        control[code].assign(answers.begin(), answers.end());
    }

    void queueReads(std::vector<FakeReadAnswer> answers)
    {
        std::lock_guard<std::mutex> guard(lock);
        reads.insert(reads.end(), answers.begin(), answers.end());
    }

    /* The codes called so far, in order. */
    std::vector<DWORD> codes()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<DWORD> result;
        for (const FakeControlCall &call : controlCalls)
            result.push_back(call.code);
        return result;
    }

    std::vector<FakeControlCall> callsOf(DWORD code)
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<FakeControlCall> result;
        for (const FakeControlCall &call : controlCalls) {
            if (call.code == code)
                result.push_back(call);
        }
        return result;
    }

    void reset()
    {
        std::lock_guard<std::mutex> guard(lock);
        control.clear();
        reads.clear();
        controlCalls.clear();
        readCalls.clear();
        holdCode = 0;
        holdRelease = nullptr;
        heldCalls = 0;
    }
};

extern "C" {
typedef FakeLLDScript *(*FakeLLDGetScriptProc)();
}

inline constexpr const char *kFakeLLDScriptExport = "FakeLLDGetScript";

/* A success whose output buffer receives the value's bytes. */
template<typename T> FakeControlAnswer FakeValueAnswer(const T &value)
{
    FakeControlAnswer answer;
    answer.bytesOut.resize(sizeof value);
    std::memcpy(answer.bytesOut.data(), &value, sizeof value);
    return answer;
}

/* A driver result document with the error code. */
inline std::u16string FakeResultDocument(LONG code, const std::u16string &description = u"fake")
{
    std::string digits = std::to_string(code);
    return u"<Result><ErrorCode>" + std::u16string(digits.begin(), digits.end())
        + u"</ErrorCode><Description>" + description + u"</Description></Result>";
}

/* The library loaded for a test, and its script. */
class FakeLLD
{
public:
    FakeLLD() = default;
    FakeLLD(const FakeLLD &) = delete;
    FakeLLD &operator=(const FakeLLD &) = delete;
    ~FakeLLD()
    {
        if (module_)
            FreeLibrary(module_);
    }

    /* Null when the library or its script export is missing. */
    FakeLLDScript *load(const WCHAR *name = u"scanlld.dll")
    {
        module_ = LoadLibraryW(name);
        if (!module_)
            return nullptr;
        auto get
            = reinterpret_cast<FakeLLDGetScriptProc>(GetProcAddress(module_, kFakeLLDScriptExport));
        if (!get)
            return nullptr;
        FakeLLDScript *script = get();
        script->reset();
        return script;
    }

private:
    HMODULE module_ = nullptr;
};

} // namespace scanhal::test
