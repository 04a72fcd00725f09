/*
 * The fixture of the scanner object's tests: the scripted driver loaded for the test, a
 * parent that records what the scanner asks of it, and scanner objects made over them.
 */
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/oleaut/bstr.h"
#include "platform/oleaut/safearray.h"
#include "platform/oleaut/variant.h"

#include "scanhal/scanner/CZBRHALScanner.h"
#include "scanhal/scanner/IHALScannerParent.h"
#include "scanhal/tests/support/FakeLLD.h"
#include "tests/support/RecordingLogSink.h"

namespace scanhal::test {

// Passed to every scanner made here, and expected as the open call's string input.
inline const std::u16string kSymbolicName
    = u"\\\\?\\usb#vid_3f1a&pid_0c42#5&1a2b3c&0&2#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

class RecordingParent final : public IHALScannerParent
{
public:
    void FinalRelease() override { ++finalReleases; }
    /* While holdSweeps names an event, a sweep waits (up to 10 s) until it is set. */
    void ReleaseDeadClients() override
    {
        // Every sweep is counted; heldSweeps counts only those that waited.
        ++sweeps;
        // The event is read once, so a sweep waits on the event that was set when it began.
        if (const HANDLE hold = holdSweeps) {
            ++heldSweeps;
            // The wait's result is ignored: after 10 s the sweep returns even if the event was
            // never set.
            WaitForSingleObject(hold, 10000);
        }
    }
    void DisableButtonPolling(CZBRHALScanner *pScanner, LONG lPID) override
    {
        // Records the scanner together with the process id it was given.
        disabled.push_back({pScanner, lPID});
    }
    void EnableButtonPolling(CZBRHALScanner *pScanner) override { enabled.push_back(pScanner); }

    std::atomic<int> finalReleases {0};
    std::atomic<int> sweeps {0};
    std::atomic<HANDLE> holdSweeps {nullptr};
    std::atomic<int> heldSweeps {0}; /* sweeps that waited on holdSweeps */
    std::vector<std::pair<CZBRHALScanner *, LONG>> disabled;
    std::vector<CZBRHALScanner *> enabled;
};

/* The 4-byte value of a logged input; 0 when it is of another size. */
inline DWORD DwordOf(const std::vector<BYTE> &bytes)
{
    // Any size other than 4 bytes gives 0, so a wrong input size can never match a real value.
    DWORD value = 0;
    if (bytes.size() == sizeof value)
        std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

// The digits are ASCII, so each is widened to UTF-16 as it stands; -1 gives u"-1".
inline std::u16string Decimal(long long value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// The log channels whose texts logged() searches.
inline const std::u16string kFeature = u"CZBRHALScannerBase Interface";
inline const std::u16string kDataFeature = kFeature + u".Data";

/* The arguments of one raw_Control call, owned by the object. */
struct ControlArguments {
    // Both variants start as VT_EMPTY, so the destructor can clear them even when they were never
    // set.
    ControlArguments()
    {
        VariantInit(&in);
        VariantInit(&out);
    }
    ~ControlArguments()
    {
        VariantClear(&in);
        VariantClear(&out);
        SysFreeString(xmlOut);
    }
    // Copying is deleted because the object owns its variants and xmlOut.
    ControlArguments(const ControlArguments &) = delete;
    ControlArguments &operator=(const ControlArguments &) = delete;

    ControlArguments &dword(ULONG value)
    {
        in.vt = VT_UI4;
        in.ulVal = value;
        return *this;
    }
    ControlArguments &bytes(const std::vector<BYTE> &data)
    {
        // A zero-based byte SAFEARRAY; the copy is skipped when the data is empty.
        in.vt = VT_ARRAY | VT_UI1;
        in.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(data.size()));
        if (!data.empty())
            std::copy(data.begin(), data.end(), static_cast<BYTE *>(in.parray->pvData));
        return *this;
    }
    // Sets only the type of out, which is what the call is asked to fill.
    ControlArguments &outType(VARTYPE vt)
    {
        out.vt = vt;
        return *this;
    }

    std::u16string xmlOutText() const
    {
        // A null xmlOut reads as "NULL", and SysStringLen keeps any embedded nulls in the text.
        return xmlOut ? std::u16string(xmlOut, SysStringLen(xmlOut)) : u"NULL";
    }

    BSTR xmlOut = nullptr;
    VARIANT in {};
    VARIANT out {};
};

class ScannerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fake driver is loaded first; script_ points at its script and lets tests set answers
        // and read back calls.
        script_ = lld_.load();
        ASSERT_NE(script_, nullptr) << "the fake driver library did not load";
        sink_ = RecordingLogSink::install();
        // Error, warning and info entries are recorded on both channels.
        const DWORD levels = LOG_ENTRY_ERROR | LOG_ENTRY_WARNING | LOG_ENTRY_INFO;
        RecordingLogSink::setLevel(kFeature, levels);
        RecordingLogSink::setLevel(kDataFeature, levels);
    }

    void TearDown() override { RecordingLogSink::uninstall(); }

    /* Whether the feature (or data) channel logged the text. */
    bool logged(const std::u16string &text, const std::u16string &feature = kFeature) const
    {
        // Matches whole entries only, never a part of one.
        for (const std::u16string &entry : sink_->texts(feature)) {
            if (entry == text)
                return true;
        }
        return false;
    }

    HRESULT control(CZBRHALScannerBase &scanner, LONG lCC, ControlArguments &args,
                    const char16_t *xmlIn = nullptr)
    {
        // The input text is held in a BSTR that is freed after the call; a null xmlIn is passed as
        // null.
        platform::UniqueBstr in(xmlIn ? SysAllocString(xmlIn) : nullptr);
        return scanner.raw_Control(lCC, in.get(), &args.xmlOut, &args.in, &args.out);
    }

    HRESULT control(CZBRHALScannerBase &scanner, LONG lCC, const char16_t *xmlIn = nullptr)
    {
        // The outputs land in a temporary that is freed on return, so only the HRESULT is kept.
        ControlArguments args;
        return control(scanner, lCC, args, xmlIn);
    }

    static LONG ownPid() { return static_cast<LONG>(GetCurrentProcessId()); }

    // By default the scanner is a client's object over the scripted driver, with a fixed firmware
    // updater name.
    std::unique_ptr<CZBRHALScanner> makeScanner(bool serviceOwned = false,
                                                const std::u16string &lldName = u"scanlld.dll")
    {
        return std::make_unique<CZBRHALScanner>(&parent_, kSymbolicName, lldName,
                                                u"ZBRFirmwareUpdater.exe", serviceOwned);
    }

    RecordingParent parent_;
    FakeLLD lld_;
    FakeLLDScript *script_ = nullptr;
    std::shared_ptr<RecordingLogSink> sink_;
};

} // namespace scanhal::test
