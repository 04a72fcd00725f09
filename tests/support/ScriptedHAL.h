/*
 * An IZBRHAL of the test's own for the HAL's clients (the settings panel, the calibration
 * tool): it records every call and answers each control code as the test scripts it. Answers
 * queued for a code go first, one per call; then the code's standing answer; then S_OK with
 * no XML. Create it with `new` (one reference) and hold it in a ComPtr.
 */
#pragma once

#include <deque>
#include <map>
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
    std::optional<std::u16string> xmlIn; /* Control's XML in */
    VARTYPE vtIn = VT_EMPTY;
    ULONG ulIn = 0; /* pvBufIn's VT_UI4 value */
    DWORD timeout = 0; /* Lock's time-out */
};

struct ScriptedAnswer {
    HRESULT result = S_OK;
    std::optional<std::u16string> xmlOut;
    std::optional<ULONG> ulOut; /* written to pvBufOut as VT_UI4 */
};

class ScriptedHAL : public platform::ComObject<platform::DispatchNotImplemented<IZBRHAL>>
{
public:
    HRESULT lockResult = S_OK;
    HRESULT unlockResult = S_OK;
    HRESULT readResult = S_OK;

    /* The answer of every call of the code (its low byte) that finds no queued answer. */
    void answer(LONG code, ScriptedAnswer scripted) { standing_[lowByte(code)] = scripted; }
    /* One answer for the next call of the code, after those queued before it. */
    void answerOnce(LONG code, ScriptedAnswer scripted)
    {
        queued_[lowByte(code)].push_back(scripted);
    }

    const std::vector<HALCallRecord> &calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    std::vector<LONG> controlCodes() const
    {
        std::vector<LONG> codes;
        for (const HALCallRecord &call : calls_)
            if (call.method == "Control")
                codes.push_back(call.code);
        return codes;
    }
    /* The methods in call order, a control call named by its code ("Control 19"). */
    std::vector<std::string> trace() const
    {
        std::vector<std::string> names;
        for (const HALCallRecord &call : calls_)
            names.push_back(call.method == "Control" ? "Control " + std::to_string(call.code)
                                                     : call.method);
        return names;
    }

    HRESULT STDMETHODCALLTYPE LockScanner(LONG lPID, LONG *lpStatus, DWORD dwTimeout) override
    {
        calls_.push_back({"Lock", lPID, std::nullopt, VT_EMPTY, 0, dwTimeout});
        if (lpStatus)
            *lpStatus = 0;
        return lockResult;
    }
    HRESULT STDMETHODCALLTYPE UnlockScanner(LONG *lpStatus) override
    {
        calls_.push_back({"Unlock", 0, std::nullopt, VT_EMPTY, 0, 0});
        if (lpStatus)
            *lpStatus = 0;
        return unlockResult;
    }
    HRESULT STDMETHODCALLTYPE Control(LONG lCC, BSTR strXMLIn, BSTR *strXMLOut, VARIANT *pvBufIn,
                                      VARIANT *pvBufOut) override
    {
        HALCallRecord call {"Control", lCC, std::nullopt, VT_EMPTY, 0, 0};
        if (strXMLIn)
            call.xmlIn = std::u16string(strXMLIn, SysStringLen(strXMLIn));
        if (pvBufIn) {
            call.vtIn = pvBufIn->vt;
            call.ulIn = pvBufIn->vt == VT_UI4 ? pvBufIn->ulVal : 0;
        }
        calls_.push_back(call);
        const ScriptedAnswer scripted = next(lCC);
        if (strXMLOut)
            *strXMLOut = scripted.xmlOut ? SysAllocString(scripted.xmlOut->c_str()) : nullptr;
        if (pvBufOut && scripted.ulOut) {
            VariantClear(pvBufOut);
            pvBufOut->vt = VT_UI4;
            pvBufOut->ulVal = *scripted.ulOut;
        }
        return scripted.result;
    }
    HRESULT STDMETHODCALLTYPE Read(BSTR, BSTR, LONG lSessionBoundary) override
    {
        calls_.push_back({"Read", lSessionBoundary, std::nullopt, VT_EMPTY, 0, 0});
        return readResult;
    }

private:
    static BYTE lowByte(LONG code) { return static_cast<BYTE>(code & 0xFF); }
    ScriptedAnswer next(LONG code)
    {
        auto queued = queued_.find(lowByte(code));
        if (queued != queued_.end() && !queued->second.empty()) {
            ScriptedAnswer scripted = queued->second.front();
            queued->second.pop_front();
            return scripted;
        }
        const auto standing = standing_.find(lowByte(code));
        return standing == standing_.end() ? ScriptedAnswer {} : standing->second;
    }

    std::map<BYTE, ScriptedAnswer> standing_;
    std::map<BYTE, std::deque<ScriptedAnswer>> queued_;
    std::vector<HALCallRecord> calls_;
};

} // namespace scanstack::test
