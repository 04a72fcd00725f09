/*
 * The scan's settings document over the real device description: each request is sent to a
 * settings object as a client would send it and must be taken as it stands and give the
 * window asked for; choices the scanner does not offer are refused with their reason.
 */
#include <cstring>

#include "platform/text/utf.h"

#include "tests/support/SettingsTestSupport.h"
#include "tools/scanlldctl/LeastBlock.h"
#include "tools/scanlldctl/ScanSettings.h"

using namespace settings_test;
using namespace scanlldctl;

namespace {

using D = WindowDescriptor::Desc;

// The four window values each case checks; duplexBit holds 0 or 1, not the raw capability bits.
struct Window {
    unsigned imageComp, xRes, duplexBit, compressType;
};

// Reads the values from the first set's window descriptor and reduces SetCapEx1 to its 0x10 bit,
// so a case can write 1 for duplex however the other capability bits stand.
Window windowOf(const ScanParameterSet &set)
{
    return {set.window.get(D::ImageComp), set.window.get(D::XRes),
            (set.window.get(D::SetCapEx1) & 0x10u) != 0, set.window.get(D::CompressType)};
}

class ScanSettingsTest : public ::testing::Test
{
protected:
    // The ASSERT in SetUp ends the test before its body runs if the rig cannot start, so no case
    // ever touches an uninitialised rig.settings.
    void SetUp() override { ASSERT_TRUE(rig.init()); }

    // The settings object's supported-settings document as UTF-8; scanSettingsDocument checks each
    // request against it.
    std::string supported() { return platform::toUtf8(Take(rig.settings.GetSupported())); }

    Rig<CPQMTScannerSettings> rig {RealDescription()};
};

TEST_F(ScanSettingsTest, EachRequestGivesItsWindow)
{
    struct Case {
        const char *name;
        ScanRequest request;
        const char *sourceId;
        Window window;
    };
    // Only these five fields are set; every other ScanRequest field keeps its default.
    auto request = [](ScanSource source, bool duplex, unsigned dpi, ColorMode mode, bool jpeg) {
        ScanRequest r;
        r.source = source;
        r.duplex = duplex;
        r.resolution = dpi;
        r.color = mode;
        r.jpeg = jpeg;
        return r;
    };
    const Case cases[] = {
        {"feeder duplex colour raw",
         request(ScanSource::Feeder, true, 300, ColorMode::Color, false),
         "ADF",
         {5, 300, 1, 0}},
        {"feeder duplex colour JPEG",
         request(ScanSource::Feeder, true, 300, ColorMode::Color, true),
         "ADF",
         {5, 300, 1, 2}},
        {"feeder simplex gray 600",
         request(ScanSource::Feeder, false, 600, ColorMode::Gray, false),
         "ADF",
         {2, 600, 0, 0}},
        /* this model scans line art as gray JPEG, which the host thresholds */
        {"feeder simplex line art",
         request(ScanSource::Feeder, false, 300, ColorMode::LineArt, false),
         "ADF",
         {2, 300, 0, 2}},
        /* the flatbed has no length detection, so its JPEG is type 3 */
        {"flatbed gray JPEG",
         request(ScanSource::Flatbed, false, 300, ColorMode::Gray, true),
         "Flatbed",
         {2, 300, 0, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto document = scanSettingsDocument(supported(), c.request, &error);
        ASSERT_TRUE(document) << error;
        // SetCurrent takes a UTF-16 string, and 0 is the only result taken as acceptance; any
        // other result stops the case before the window is read.
        ASSERT_EQ(rig.settings.SetCurrent(platform::toUtf16(*document).c_str()), 0u);
        // A single-source request must fill m_Set1 alone, so every window check below reads the
        // first set.
        EXPECT_FALSE(rig.settings.m_bSecondSetValid) << "one document source only";
        EXPECT_EQ(Narrow(rig.settings.m_Set1.documentSourceID), c.sourceId);
        const Window w = windowOf(rig.settings.m_Set1);
        EXPECT_EQ(w.imageComp, c.window.imageComp);
        EXPECT_EQ(w.xRes, c.window.xRes);
        EXPECT_EQ(w.duplexBit, c.window.duplexBit);
        EXPECT_EQ(w.compressType, c.window.compressType);
    }
}

/* The least block a client lets through is never one the driver refuses for want of a line,
 * and falls short of the driver's line by less than its pixel rounding. */
TEST_F(ScanSettingsTest, TheLeastBlockOfAJobHoldsOneLineOfEachSide)
{
    struct Case {
        const char *name;
        bool duplex;
        unsigned dpi;
        ColorMode mode;
        bool jpeg;
    };
    const Case cases[] = {
        {"duplex colour raw", true, 300, ColorMode::Color, false},
        {"simplex colour raw", false, 300, ColorMode::Color, false},
        {"duplex gray 600", true, 600, ColorMode::Gray, false},
        {"duplex colour JPEG", true, 300, ColorMode::Color, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScanRequest request;
        request.duplex = c.duplex;
        request.resolution = c.dpi;
        request.color = c.mode;
        request.jpeg = c.jpeg;
        std::string error;
        const auto document = scanSettingsDocument(supported(), request, &error);
        ASSERT_TRUE(document) << error;
        ASSERT_EQ(rig.settings.SetCurrent(platform::toUtf16(*document).c_str()), 0u);
        // The least block is derived from the document the settings object holds after SetCurrent,
        // not from the one sent, so it reflects what the driver kept.
        const auto least = leastBlockForJob(platform::toUtf8(Take(rig.settings.GetCurrent())));
        ASSERT_TRUE(least);
        // A JPEG job gets the fixed kLeastJpegTransfer, and no line bound is checked for it.
        if (c.jpeg) {
            EXPECT_EQ(*least, kLeastJpegTransfer);
            continue;
        }
        // One line of the first set's window, doubled for duplex; e.g. a 7650-byte line in duplex
        // gives 15300, so the least block must lie from 15237 to 15300.
        const uint64_t driverUnit
            = uint64_t {rig.settings.m_Set1.window.bytesPerLine()} * (c.duplex ? 2 : 1);
        EXPECT_LE(*least, driverUnit);
        EXPECT_GT(*least + 64, driverUnit);
    }
    // A document that does not parse yields no least block rather than a number.
    EXPECT_FALSE(leastBlockForJob("<Scanner"));
}

TEST_F(ScanSettingsTest, OffersNothingTheScannerLacks)
{
    struct Case {
        const char *name;
        ScanRequest request;
        const char *reason;
    };
    // Each request changes one or two fields from the defaults so that it trips exactly one
    // refusal.
    ScanRequest flatbedDuplex;
    flatbedDuplex.source = ScanSource::Flatbed;
    flatbedDuplex.duplex = true;
    ScanRequest lineArtJpeg;
    lineArtJpeg.color = ColorMode::LineArt;
    lineArtJpeg.jpeg = true;
    ScanRequest tooFine;
    tooFine.resolution = 1200;
    const Case cases[] = {
        {"flatbed duplex", flatbedDuplex, "the flatbed does not scan both sides"},
        {"line art JPEG", lineArtJpeg, "JPEG transfer needs gray or colour"},
        {"1200 dpi", tooFine, "the scanner does not scan at 1200 dpi (it offers 300, 600)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // A refusal gives an empty result and puts its reason, word for word, in the error string.
        EXPECT_FALSE(scanSettingsDocument(supported(), c.request, &error));
        EXPECT_EQ(error, c.reason);
    }
    std::string error;
    // An unparsable supported-settings document is refused before any request field is looked at.
    EXPECT_FALSE(scanSettingsDocument("<Scanner", ScanRequest {}, &error));
    EXPECT_EQ(error, "the scanner's supported settings do not parse");
}

} // namespace
