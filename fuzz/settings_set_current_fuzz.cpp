/*
 * libFuzzer target: client settings documents given to SetCurrent of the model's settings
 * object, built once over the embedded device description and typical scanner records.
 *
 * Each input is taken as UTF-8 (ill-formed sequences become U+FFFD) and handed over as a BSTR,
 * as the driver's control entry receives it; the text ends at the first NUL there too. A
 * refused document (non-zero answer other than "value adjusted", which SetCurrent answers after
 * committing its adjustments) must leave the supported document, the current document, the
 * three parameter sets with their flags and the device's NVRAM copy as they were: anything
 * else aborts, so a half-applied refusal is a finding. The supported document is compared by
 * the digest of its tree: its text would cost each refusal more than SetCurrent itself.
 *
 * Each call runs inside a recording of the supported document's edits; after an accepted
 * document the recording is taken back and the rest of the state recorded at the start put
 * back, and the state must then compare equal to the start. Much cheaper than Reset() or a
 * reload of the supported document's text for every accepted input.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/oleaut/bstr.h"
#include "platform/text/utf.h"

#include "scanlld/result/LLDError.h"
#include "tests/support/SettingsTestSupport.h"

namespace {

/* Everything a refused SetCurrent must leave as it was. */
struct State {
    uint64_t supportedDigest;
    std::u16string current;
    ScanParameterSet sets[3];
    bool flags[5];
    SorrelNVMData nv;
};

[[noreturn]] void fail(const char *message, const char *detail = "")
{
    std::fprintf(stderr, "settings_set_current_fuzz: %s%s\n", message, detail);
    std::abort();
}

/* The model's settings with a way back to a recorded state. */
class RestorableSettings : public CPQMTScannerSettings
{
public:
    State record()
    {
        return {m_xmlSupported.DocumentDigest(),
                settings_test::Take(GetCurrent()),
                {m_Set1, m_Set2, m_Set3},
                {m_bSecondSetValid, m_bSecondSetSelected, m_bThirdSetValid, m_bThirdSetSelected,
                 m_bAdfWithFlatbed},
                g_NvDataCopy};
    }

    /* What differs from the state, or nullptr; reads in place, copies nothing. */
    const char *difference(const State &state)
    {
        if (m_xmlSupported.DocumentDigest() != state.supportedDigest)
            return "the supported document";
        const BSTR current = m_bstrCurrent.get();
        if (!current || std::u16string_view(current, SysStringLen(current)) != state.current)
            return "the current document";
        const ScanParameterSet *sets[] = {&m_Set1, &m_Set2, &m_Set3};
        for (int i = 0; i < 3; ++i) {
            if (*sets[i] != state.sets[i])
                return i == 0 ? "parameter set 1" : i == 1 ? "parameter set 2" : "parameter set 3";
        }
        const bool flags[] = {m_bSecondSetValid, m_bSecondSetSelected, m_bThirdSetValid,
                              m_bThirdSetSelected, m_bAdfWithFlatbed};
        if (std::memcmp(flags, state.flags, sizeof flags) != 0)
            return "the set flags";
        const SorrelNVMData nv = g_NvDataCopy;
        if (std::memcmp(nv.bytes, state.nv.bytes, sizeof state.nv.bytes) != 0)
            return "the NVRAM copy";
        return nullptr;
    }

    /* SetCurrent inside a recording of the supported document's edits; takes them back when
     * undo is set. */
    DWORD setCurrentRecorded(BSTR document, bool &undo)
    {
        const size_t mark = m_xmlSupported.BeginChanges();
        const DWORD code = SetCurrent(document);
        undo = code == 0 || code == LLD_ERR_VALUE_ADJUSTED;
        if (undo)
            m_xmlSupported.UndoChanges(mark);
        m_xmlSupported.EndChanges();
        return code;
    }

    /* Puts back what the undo of the supported document leaves as it is. */
    void restore(const State &state)
    {
        m_bstrCurrent.reset(SysAllocStringLen(state.current.data(), UINT(state.current.size())));
        m_Set1 = state.sets[0];
        m_Set2 = state.sets[1];
        m_Set3 = state.sets[2];
        m_bSecondSetValid = state.flags[0];
        m_bSecondSetSelected = state.flags[1];
        m_bThirdSetValid = state.flags[2];
        m_bThirdSetSelected = state.flags[3];
        m_bAdfWithFlatbed = state.flags[4];
        g_NvDataCopy = state.nv;
    }
};

/* The settings object and the state it starts from; made on the first input. The start is a
 * client's earlier choice (ADF resolution 600, sleep time-out 30), not the state Reset() builds,
 * so that a refusal that falls back to Reset() shows as a change. */
struct Fixture {
    settings_test::Rig<RestorableSettings> rig {settings_test::RealDescription()};
    std::unique_ptr<State> start;

    Fixture()
    {
        if (!rig.init())
            fail("Init failed over the device description");
        settings_test::Doc choice(settings_test::Take(rig.settings.GetCurrent()));
        if (!choice.set(u"//Item[@ID=\"Mono1\"]/Resolutions/Enum/Value", u"600")
            || !choice.set(u"//HardwareSettings/SleepTimeout/Range/Value", u"30")
            || rig.settings.SetCurrent(choice.xml().c_str()) != 0)
            fail("the starting choice is not accepted");
        start = std::make_unique<State>(rig.settings.record());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Fixture fixture;
    RestorableSettings &settings = fixture.rig.settings;

    std::u16string text
        = platform::toUtf16(std::string_view(reinterpret_cast<const char *>(data), size));
    platform::UniqueBstr document(SysAllocStringLen(text.data(), UINT(text.size())));
    if (!document)
        return 0;
    bool accepted = false;
    const DWORD code = settings.setCurrentRecorded(document.get(), accepted);
    if (accepted)
        settings.restore(*fixture.start);
    if (const char *changed = settings.difference(*fixture.start)) {
        std::fprintf(stderr, "settings_set_current_fuzz: SetCurrent answered 0x%lX\n",
                     static_cast<unsigned long>(code));
        fail(accepted ? "taking back an accepted document left changed "
                      : "a refused document changed ",
             changed);
    }
    return 0;
}
