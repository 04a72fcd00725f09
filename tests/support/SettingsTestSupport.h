/*
 * Shared pieces of the settings tests: the embedded device description, typical scanner
 * records, a settings object wired to the fake host, and XML reads of result documents.
 */
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "platform/module/resource.h"
#include "platform/oleaut/bstr.h"

#include "foundation/xmlstore/MSXML6StoreBSTR.h"

#include "scanlld/settings/CPQMTScannerSettings.h"
#include "scanlld/settings/SettingsDeviceData.h"
#include "scanlld/settings/SettingsXml.h"
#include "tests/support/FakeSettingsHost.h"

namespace settings_test {

/* The description embedded in the test program (resource XML 110), after its mark. */
inline std::u16string RealDescription()
{
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(110), u"XML");
    if (!found)
        return {};
    const auto *data = static_cast<const char16_t *>(LockResource(LoadResource(nullptr, found)));
    size_t units = SizeofResource(nullptr, found) / 2;
    if (units == 0 || data[0] != 0xFEFF)
        return {};
    return std::u16string(data + 1, units - 1);
}

/* An engine that reports itself: ADF width 8.67 in, flatbed length 11.7 in, granules 1, eight
 * halftone patterns, 8-bit gamma tables. */
inline SorrelInq TestInquiry()
{
    SorrelInq inquiry;
    inquiry.set(SorrelInq::ProductQualifier, BYTE {6});
    inquiry.set(SorrelInq::ADFMaxWidth, WORD {2600});
    inquiry.set(SorrelInq::FlatbedMaxLength, WORD {3510});
    inquiry.set(SorrelInq::ColorPixelBound, BYTE {1});
    inquiry.set(SorrelInq::GrayPixelBound, BYTE {1});
    inquiry.set(SorrelInq::LineartPixelBound, BYTE {1});
    inquiry.set(SorrelInq::HalftoneNum, BYTE {8});
    inquiry.set(SorrelInq::ASICShadingTableType, BYTE {0x80});
    const char revision[4] = {'1', '.', '2', '3'};
    std::copy(revision, revision + 4, inquiry.bytes + SorrelInq::ProductReversion.offset);
    return inquiry;
}

inline SorrelNVMData TestNvData()
{
    SorrelNVMData nv;
    nv.set(SorrelNVMData::BornYear, WORD {2011});
    nv.set(SorrelNVMData::BornMonth, WORD {3});
    nv.set(SorrelNVMData::BornDay, WORD {7});
    nv.set(SorrelNVMData::PowerSavingTime, WORD {15});
    const char serial[] = "ABC";
    std::copy(serial, serial + 3, nv.bytes + SorrelNVMData::SN.offset);
    return nv;
}

/* A settings object of class T on a fake host; Init is the test's to call. */
template<class T> struct Rig {
    FakeSettingsHost host;
    T settings;
    SorrelInq inquiry = TestInquiry();
    SorrelNVMData nv = TestNvData();

    explicit Rig(const std::u16string &description)
    {
        ResetSettingsDeviceData();
        host.setDescription(description);
        settings.SetResourceLoader(&host);
        settings.SetDisableButtonsReader(&host);
        settings.m_strModelCode = u"PQMT";
    }

    bool init() { return settings.Init(inquiry, nv, u"2.0.0.1", u"1.0.0.7", &host); }
};

/* A settings object whose conversion always succeeds: the document rules alone. */
class AlwaysConvertingSettings : public CScannerSettings_SR
{
public:
    bool ConvertCurrentSettings(MSXML6StoreBSTR &) override { return true; }
};

inline std::u16string Take(BSTR text)
{
    platform::UniqueBstr owned(text);
    return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

/* A store over a document text, on its document element. */
struct Doc {
    MSXML6StoreBSTR store;
    bool loaded;

    explicit Doc(const std::u16string &text) : loaded(settings::LoadDocument(store, text.c_str()))
    {
    }

    std::u16string text(const std::u16string &xpath)
    {
        std::u16string value;
        return settings::TextAt(store, xpath, value) ? value : u"<missing>";
    }

    bool has(const std::u16string &xpath) { return settings::HasNode(store, xpath); }

    int count(const std::u16string &xpath)
    {
        if (!store.SelectNode(xpath.c_str()))
            return 0;
        int n = 1;
        while (store.MoveToNextSelected())
            ++n;
        store.SelectNode(u"/*");
        return n;
    }

    std::u16string attribute(const std::u16string &xpath, const WCHAR *name)
    {
        std::u16string value;
        bool found = store.SelectNode(xpath.c_str()) && settings::Attribute(store, name, value);
        store.SelectNode(u"/*");
        return found ? value : u"<missing>";
    }

    /* Sets the text of the first node of the path; false when there is none. */
    bool set(const std::u16string &xpath, const std::u16string &value)
    {
        bool done = store.SelectNode(xpath.c_str()) && store.SetText(value.c_str());
        store.SelectNode(u"/*");
        return done;
    }

    bool setAttribute(const std::u16string &xpath, const WCHAR *name, const std::u16string &value)
    {
        bool done = store.SelectNode(xpath.c_str()) && store.SetAttribute(name, value.c_str());
        store.SelectNode(u"/*");
        return done;
    }

    bool remove(const std::u16string &xpath)
    {
        bool done = store.SelectNode(xpath.c_str()) && store.DeleteNode();
        store.SelectNode(u"/*");
        return done;
    }

    std::u16string xml()
    {
        std::u16string value;
        settings::DocumentText(store, value);
        return value;
    }
};

inline std::string Narrow(const std::u16string &text)
{
    return std::string(text.begin(), text.end());
}

} // namespace settings_test
