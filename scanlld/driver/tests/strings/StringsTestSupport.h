/*
 * What the tests of the dispatch, information, counters and firmware share: the test object
 * with the members they reach, the capture of the driver's error log, and small helpers over
 * the simulated scanner (its NVRAM written through the driver's own command interface, the
 * commands it received, the wake-up event opened by name).
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/text/utf.h"

#include "interfaces/lld/LLDControlCodes.h"

#include "scanlld/driver/tests/support/DriverTestBed.h"
#include "scanlld/result/LLDError.h"
#include "scanlld/settings/SettingsDeviceData.h"
#include "tests/support/RecordingLogSink.h"

namespace scanlld::test {

/* The model's object with the members these tests set or read. */
class StringsTestLLD : public TestScannerLLD
{
public:
    using TestScannerLLD::TestScannerLLD;

    using TestScannerLLD::EngineError;
    using TestScannerLLD::m_FreshNvData;
    using TestScannerLLD::m_hWakeupEvent;
    using TestScannerLLD::m_strDriverVersion;
    using TestScannerLLD::m_strTWAINDSVersion;
    using TestScannerLLD::m_ulFlashTimeout;
};

inline const std::u16string kDriverFeature = u"ZBR PQMT LLD";

/* Captures the driver's error lines; install before making driver objects. */
inline std::shared_ptr<RecordingLogSink> captureDriverErrors()
{
    auto sink = RecordingLogSink::install();
    RecordingLogSink::setLevel(kDriverFeature, LOG_ENTRY_ERROR);
    return sink;
}

/* Whether the driver logged the line (on either of its channels). */
inline bool logged(const RecordingLogSink &sink, const std::u16string &text)
{
    auto entries = sink.entries();
    return std::any_of(entries.begin(), entries.end(), [&](const RecordedLogEntry &entry) {
        return entry.featureName.rfind(kDriverFeature, 0) == 0 && entry.text == text;
    });
}

/* Changes the scanner's NVRAM (host order) through the locked driver's command interface. */
inline void editNvram(StringsTestLLD &driver, const std::function<void(SorrelNVMData &)> &edit)
{
    CSorrelInterface &engine = driver.m_SorrelScanner;
    SorrelNVMData nv;
    ASSERT_TRUE(engine.ReadNVRAMAuto(nv));
    edit(nv);
    ASSERT_TRUE(engine.SendNVRAMAuto(nv));
}

/* A 32-bit big-endian field of the engine's NVRAM (its wire order). */
inline uint32_t engineNvram32(const sim::Engine &engine, size_t offset)
{
    auto record = engine.nvram();
    return uint32_t(record[offset]) << 24 | uint32_t(record[offset + 1]) << 16
        | uint32_t(record[offset + 2]) << 8 | record[offset + 3];
}

inline uint16_t engineNvram16(const sim::Engine &engine, size_t offset)
{
    auto record = engine.nvram();
    return uint16_t(record[offset] << 8 | record[offset + 1]);
}

/* The commands the engine received that carried this data type (READ and SEND). */
inline size_t commandsOfType(const sim::Engine &engine, uint16_t dataType)
{
    auto log = engine.commandLog();
    return std::count_if(log.begin(), log.end(), [&](const sim::CommandRecord &record) {
        return record.dataType == dataType;
    });
}

/* The object's wake-up event, opened by its name as another process would. */
inline platform::UniqueKernelHandle openWakeupEvent(const DriverTestBed &bed)
{
    std::u16string friendlyName = CZBRBaseLLD::FindDeviceKey(u"FriendlyName", bed.path());
    size_t hash = friendlyName.find(u'#');
    if (hash != std::u16string::npos)
        friendlyName.erase(hash, 1);
    std::u16string name = u"Global\\PQMTLLD_WakeupTransaction" + friendlyName;
    return platform::UniqueKernelHandle(OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str()));
}

/* Whether the auto-reset event is set (taking it). */
inline bool takeEvent(HANDLE event)
{
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

} // namespace scanlld::test
