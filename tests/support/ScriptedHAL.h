/*
 * An IZBRHAL of the test's own for the HAL's clients: it records every call and answers each
 * control code as the test scripts it. Answers queued for a code go first, one per call; then
 * the code's standing answer; then S_OK with no XML. Create it with `new` (one reference) and
 * hold it in a ComPtr. Its calls may come from threads other than the test's (COM's), so the
 * record and the script are guarded; the results and the hook are set before the calls.
 */
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/oleaut/bstr.h"
#include "platform/oleaut/variant.h"

#include "interfaces/hal/IZBRHAL.h"

namespace scanstack::test {

struct HALCallRecord {
    std::string method; /* "Lock", "Unlock", "Control" or "Read" */
    LONG code = 0; /* Control's code word, Lock's process id, Read's boundary */
    std::optional<std::u16string> xmlIn = std::nullopt; /* Control's XML in */
    VARTYPE vtIn = VT_EMPTY;
    ULONG ulIn = 0; /* pvBufIn's VT_UI4 value */
    DWORD timeout = 0; /* Lock's time-out */
    std::optional<std::u16string> raster = std::nullopt; /* Read's raster buffer name */
    std::optional<std::u16string> meta = std::nullopt; /* Read's metadata buffer name */
};

struct ScriptedAnswer {
    HRESULT result = S_OK;
    std::optional<std::u16string> xmlOut = std::nullopt;
    std::optional<ULONG> ulOut = std::nullopt; /* written to pvBufOut as VT_UI4 */
};

class ScriptedHAL : public platform::ComObject<platform::DispatchNotImplemented<IZBRHAL>>
{
public:
    HRESULT lockResult = S_OK;
    HRESULT unlockResult = S_OK;
    HRESULT readResult = S_OK;
    /* Runs in Read after the call is recorded, with its metadata name. */
    std::function<void(BSTR strMeta)> onRead;

    /* The answer of every call of the code (its low byte) that finds no queued answer. */
    void answer(LONG code, ScriptedAnswer scripted)
    {
        std::lock_guard guard(mutex_);
        standing_[lowByte(code)] = std::move(scripted);
    }
    /* One answer for the next call of the code, after those queued before it. */
    void answerOnce(LONG code, ScriptedAnswer scripted)
    {
        std::lock_guard guard(mutex_);
        queued_[lowByte(code)].push_back(std::move(scripted));
    }

    std::vector<HALCallRecord> calls() const
    {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    void clearCalls()
    {
        std::lock_guard guard(mutex_);
        calls_.clear();
    }
    size_t count(const std::string &method) const
    {
        size_t n = 0;
        for (const HALCallRecord &call : calls())
            n += call.method == method;
        return n;
    }
    std::vector<LONG> controlCodes() const
    {
        std::vector<LONG> codes;
        for (const HALCallRecord &call : calls())
            if (call.method == "Control")
                codes.push_back(call.code);
        return codes;
    }
    /* The methods in call order, a control call named by its code ("Control 19"). */
    std::vector<std::string> trace() const
    {
        std::vector<std::string> names;
        for (const HALCallRecord &call : calls())
            names.push_back(call.method == "Control" ? "Control " + std::to_string(call.code)
                                                     : call.method);
        return names;
    }

    HRESULT STDMETHODCALLTYPE LockScanner(LONG lPID, LONG *lpStatus, DWORD dwTimeout) override
    {
        record({.method = "Lock", .code = lPID, .timeout = dwTimeout});
        if (lpStatus)
            *lpStatus = 0;
        return lockResult;
    }
    HRESULT STDMETHODCALLTYPE UnlockScanner(LONG *lpStatus) override
    {
        record({.method = "Unlock"});
        if (lpStatus)
            *lpStatus = 0;
        return unlockResult;
    }
    HRESULT STDMETHODCALLTYPE Control(LONG lCC, BSTR strXMLIn, BSTR *strXMLOut, VARIANT *pvBufIn,
                                      VARIANT *pvBufOut) override
    {
        HALCallRecord call {.method = "Control", .code = lCC, .xmlIn = text(strXMLIn)};
        if (pvBufIn) {
            call.vtIn = pvBufIn->vt;
            call.ulIn = pvBufIn->vt == VT_UI4 ? pvBufIn->ulVal : 0;
        }
        const ScriptedAnswer scripted = recordAndAnswer(std::move(call));
        if (strXMLOut)
            *strXMLOut = scripted.xmlOut ? SysAllocString(scripted.xmlOut->c_str()) : nullptr;
        if (pvBufOut && scripted.ulOut) {
            VariantClear(pvBufOut);
            pvBufOut->vt = VT_UI4;
            pvBufOut->ulVal = *scripted.ulOut;
        }
        return scripted.result;
    }
    HRESULT STDMETHODCALLTYPE Read(BSTR strRaster, BSTR strMeta, LONG lSessionBoundary) override
    {
        record({.method = "Read",
                .code = lSessionBoundary,
                .raster = text(strRaster),
                .meta = text(strMeta)});
        if (onRead)
            onRead(strMeta);
        return readResult;
    }

private:
    static BYTE lowByte(LONG code) { return static_cast<BYTE>(code & 0xFF); }
    static std::optional<std::u16string> text(BSTR s)
    {
        return s ? std::optional<std::u16string>(std::u16string(s, SysStringLen(s))) : std::nullopt;
    }
    void record(HALCallRecord call)
    {
        std::lock_guard guard(mutex_);
        calls_.push_back(std::move(call));
    }
    ScriptedAnswer recordAndAnswer(HALCallRecord call)
    {
        std::lock_guard guard(mutex_);
        calls_.push_back(std::move(call));
        const BYTE code = lowByte(calls_.back().code);
        auto queued = queued_.find(code);
        if (queued != queued_.end() && !queued->second.empty()) {
            ScriptedAnswer scripted = std::move(queued->second.front());
            queued->second.pop_front();
            return scripted;
        }
        const auto standing = standing_.find(code);
        return standing == standing_.end() ? ScriptedAnswer {} : standing->second;
    }

    mutable std::mutex mutex_;
    std::map<BYTE, ScriptedAnswer> standing_;
    std::map<BYTE, std::deque<ScriptedAnswer>> queued_;
    std::vector<HALCallRecord> calls_;
};

} // namespace scanstack::test
