/*
 * libFuzzer target: client settings documents given to SetCurrent of the model's settings
 * object, built once over the embedded device description and typical scanner records.
 *
 * Each input is taken as UTF-8 (ill-formed sequences become U+FFFD) and handed over as a BSTR,
 * as the driver's control entry receives it; the text ends at the first NUL there too. A
 * refused document (non-zero answer other than "value adjusted", which SetCurrent answers after
 * committing its adjustments) must leave the supported and current documents, the three
 * parameter sets with their flags and the device's NVRAM copy byte for byte as they were:
 * anything else aborts, so a half-applied refusal is a finding. After an accepted document the
 * object is put back to the state recorded once at the start, the supported document reloaded
 * from its recorded text (what SetCurrent's commit leaves equals such a reload): much cheaper
 * than Reset(), which would load and prune the whole description again for every accepted
 * input.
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
    std::u16string supported, current;
    ScanParameterSet sets[3];
    bool flags[5];
    AvisionNVMData nv;

    explicit State(CScannerSettings_AV &s)
        : supported(settings_test::Take(s.GetSupported())),
          current(settings_test::Take(s.GetCurrent())), sets {s.m_Set1, s.m_Set2, s.m_Set3},
          flags {s.m_bSecondSetValid, s.m_bSecondSetSelected, s.m_bThirdSetValid,
                 s.m_bThirdSetSelected, s.m_bAdfWithFlatbed},
          nv(g_NvDataCopy)
    {
    }
};

/* What differs between two states, or nullptr. */
const char *difference(const State &a, const State &b)
{
    if (a.supported != b.supported)
        return "the supported document";
    if (a.current != b.current)
        return "the current document";
    for (int i = 0; i < 3; ++i) {
        if (a.sets[i] != b.sets[i])
            return i == 0 ? "parameter set 1" : i == 1 ? "parameter set 2" : "parameter set 3";
    }
    if (std::memcmp(a.flags, b.flags, sizeof a.flags) != 0)
        return "the set flags";
    if (std::memcmp(a.nv.bytes, b.nv.bytes, sizeof a.nv.bytes) != 0)
        return "the NVRAM copy";
    return nullptr;
}

[[noreturn]] void fail(const char *message, const char *detail = "")
{
    std::fprintf(stderr, "settings_set_current_fuzz: %s%s\n", message, detail);
    std::abort();
}

/* The model's settings with a way back to a recorded state. */
class RestorableSettings : public CPQMTScannerSettings
{
public:
    /* False when the recorded supported document does not load. */
    bool restore(const State &state)
    {
        m_xmlSupported.Close();
        m_xmlSupported.Initialize();
        if (!settings::LoadDocument(m_xmlSupported, state.supported.c_str()))
            return false;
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
        return m_bstrCurrent.isValid();
    }
};

/* The settings object and the state it starts from; made on the first input. The start is a
 * client's earlier choice (ADF resolution 600, sleep time-out 30), not the state Reset() builds,
 * so that a refusal that falls back to Reset() shows as a change. A restore must give back
 * exactly that state, or every later comparison would be a false finding. */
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
        start = std::make_unique<State>(rig.settings);
        if (!rig.settings.restore(*start))
            fail("the starting state does not reload");
        if (const char *changed = difference(State(rig.settings), *start))
            fail("a restore of the starting state changed ", changed);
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
    const DWORD code = settings.SetCurrent(document.get());

    if (code != 0 && code != LLD_ERR_VALUE_ADJUSTED) {
        if (const char *changed = difference(State(settings), *fixture.start)) {
            std::fprintf(stderr, "settings_set_current_fuzz: SetCurrent answered 0x%lX\n",
                         static_cast<unsigned long>(code));
            fail("a refused document changed ", changed);
        }
        return 0;
    }
    if (!settings.restore(*fixture.start))
        fail("the starting state does not reload");
    return 0;
}
