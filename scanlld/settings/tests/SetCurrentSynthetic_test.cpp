/*
 * SetCurrent rules that this model's description does not reach, over small descriptions:
 * the per-resolution long length, the eject direction of a tray, the printer string, the
 * stream request option and ModuleID elements.
 */
#include "tests/support/SettingsTestSupport.h"

using namespace settings_test;

namespace {

/* One document source with a frame, a resolution choice and the given limits. */
std::u16string frameDescription(const std::u16string &limits, const std::u16string &images)
{
    // One set ADF document source with the given Limits content and the given image source items.
    return u"<Scanner><DocumentSources><List>"
           u"<Item Name=\"DocumentSource\" ID=\"ADF\" Type=\"ADF\" IsSet=\"true\"><Limits>"
        + limits + u"</Limits><ImageSources><List>" + images
        + u"</List></ImageSources></Item></List></DocumentSources></Scanner>";
}

std::u16string imageSource(const std::u16string &id, bool set)
{
    // An image source `id`, set only if `set` is true. It has one set stream "M" + id with a
    // 0,0,8000×1000 frame and resolutions 300 (current) and 600. For example, "F" gives stream
    // "MF".
    return u"<Item Name=\"ImageSource\" ID=\"" + id + u"\"" + (set ? u" IsSet=\"true\"" : u"")
        + u"><Streams><List><Item Name=\"Stream\" ID=\"M" + id
        + u"\" IsSet=\"true\"><Frame><Top>0</Top><Left>0</Left><Width>8000</Width>"
          u"<Length>1000</Length></Frame><Resolutions><Enum>"
          u"<Value IsCurrent=\"true\">300</Value><Value>600</Value></Enum></Resolutions>"
          u"</Item></List></Streams></Item>";
}

} // namespace

TEST(SetCurrentSynthetic, LongLengthAtResolution)
{
    // The general long length is 50000. LongLengthAtDPI caps it at 30000 when the resolution
    // exceeds 400 in simplex or 200 in duplex.
    const std::u16string limits
        = u"<Width>8500</Width><LongLength>50000</LongLength><MinWidth>1000</MinWidth>"
          u"<MinLength>1000</MinLength>"
          u"<LongLengthAtDPI SimplexResolution=\"400\" DuplexResolution=\"200\">30000"
          u"</LongLengthAtDPI>";
    /* The set image sources are counted as the supported document stood before the call:
     * the client's own duplex choice does not count yet. */
    struct Case {
        const char *name;
        bool duplex;
        bool clientChoosesDuplex;
        const char16_t *resolution;
        DWORD code;
        const char16_t *length;
    } cases[] = {
        {"simplex below the threshold", false, false, u"300", 0, u"40000"},
        {"simplex at 600", false, false, u"600", 0x800C, u"30000"},
        {"duplex at 300", true, false, u"300", 0x800C, u"30000"},
        {"duplex chosen in the same call", false, true, u"300", 0, u"40000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig<AlwaysConvertingSettings> rig(
            frameDescription(limits, imageSource(u"F", true) + imageSource(u"B", c.duplex)));
        ASSERT_TRUE(rig.init());
        Doc client(Take(rig.settings.GetSupported()));
        const std::u16string stream = u"//Item[@ID=\"MF\"]";
        // Only the first Value, 300, carries IsCurrent. Removing it there and setting it on the
        // requested value leaves exactly one current resolution.
        ASSERT_TRUE(client.store.SelectNode((stream + u"/Resolutions/Enum/Value").c_str()));
        client.store.RemoveAttribute(u"IsCurrent");
        ASSERT_TRUE(
            client.setAttribute(stream + u"/Resolutions/Enum/Value[.=\"" + c.resolution + u"\"]",
                                u"IsCurrent", u"true"));
        // 40000 lies under the general 50000 but over the 30000 cap.
        ASSERT_TRUE(client.set(stream + u"/Frame/Length", u"40000"));
        if (c.clientChoosesDuplex) {
            ASSERT_TRUE(client.setAttribute(u"//Item[@ID=\"B\"]", u"IsSet", u"true"));
        }
        EXPECT_EQ(rig.settings.SetCurrent(client.xml().c_str()), c.code);
        EXPECT_EQ(Narrow(Doc(Take(rig.settings.GetSupported())).text(stream + u"/Frame/Length")),
                  Narrow(c.length));
    }
}

// With only a Width limit, SetCurrent rejects the stream's frame with 0x8002, the code
// SetCurrent_test calls kUnexpected.
TEST(SetCurrentSynthetic, AFrameNeedsItsLimits)
{
    Rig<AlwaysConvertingSettings> rig(
        frameDescription(u"<Width>8500</Width>", imageSource(u"F", true)));
    ASSERT_TRUE(rig.init());
    Doc client(Take(rig.settings.GetSupported()));
    EXPECT_EQ(rig.settings.SetCurrent(client.xml().c_str()), 0x8002u);
}

TEST(SetCurrentSynthetic, EjectDirectionOfTheTray)
{
    // Builds an EjectDirection Enum of Front and Back, marking the named one current. Any other
    // text marks neither.
    auto eject = [](const char16_t *current) {
        std::u16string front = current == std::u16string(u"Front") ? u" IsCurrent=\"true\"" : u"";
        std::u16string back = current == std::u16string(u"Back") ? u" IsCurrent=\"true\"" : u"";
        return u"<EjectDirection><Enum><Value" + front + u">Front</Value><Value" + back
            + u">Back</Value></Enum></EjectDirection>";
    };
    const std::u16string description
        = u"<Scanner><DocumentSources><List>"
          u"<Item Name=\"DocumentSource\" ID=\"Tray\" Type=\"Tray\" IsSet=\"true\">"
        + eject(u"Front")
        + u"</Item><Item Name=\"DocumentSource\" ID=\"F\" Type=\"Feeder\" IsSet=\"true\">"
        + eject(u"Front") + u"</Item></List></DocumentSources></Scanner>";
    struct Case {
        const char *name;
        const char16_t *tray, *feeder, *feederType;
        DWORD code;
        const char16_t *trayAfter;
    } cases[] = {
        {"the feeder asks for back", u"Back", u"Back", u"Feeder", 0x800C, u"Front"},
        {"only the tray asks for back", u"Back", u"Front", u"Feeder", 0, u"Back"},
        {"the first source asks when the second is no feeder", u"Back", u"Front", u"Other", 0x800C,
         u"Front"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig<AlwaysConvertingSettings> rig(description);
        ASSERT_TRUE(rig.init());
        std::u16string client
            = u"<Scanner><DocumentSources><List>"
              u"<Item Name=\"DocumentSource\" ID=\"Tray\" Type=\"Tray\" IsSet=\"true\">"
            + eject(c.tray) + u"</Item><Item Name=\"DocumentSource\" ID=\"F\" Type=\""
            + c.feederType + u"\" IsSet=\"true\">" + eject(c.feeder)
            + u"</Item></List></DocumentSources></Scanner>";
        EXPECT_EQ(rig.settings.SetCurrent(client.c_str()), c.code);
        Doc after(Take(rig.settings.GetSupported()));
        EXPECT_EQ(Narrow(after.text(u"//Item[@ID=\"Tray\"]/EjectDirection/Enum/"
                                    u"Value[@IsCurrent=\"true\"]")),
                  Narrow(c.trayAfter));
        // Exactly one value in the tray's tree stays current, whichever way the case went.
        EXPECT_EQ(after.count(u"//Item[@ID=\"Tray\"]//Value[@IsCurrent]"), 1);
    }
}

// The printer string takes the client's text. The stream request option is replaced whole and ends
// up as Stream's last child, after Tail. The element with a ModuleID disappears from the supported
// document.
TEST(SetCurrentSynthetic, PrinterStringStreamOptionAndModules)
{
    Rig<AlwaysConvertingSettings> rig(
        u"<Scanner><Imprinter><PrinterEscString>old</PrinterEscString></Imprinter>"
        u"<Stream><CalyxStreamRequestOption><A/></CalyxStreamRequestOption><Tail/></Stream>"
        u"<Optional ModuleID=\"7\"><Enum><Value IsCurrent=\"true\">x</Value></Enum></Optional>"
        u"<DocumentSources><List><Item Name=\"DocumentSource\" ID=\"ADF\" Type=\"ADF\" "
        u"IsSet=\"true\"/></List></DocumentSources></Scanner>");
    ASSERT_TRUE(rig.init());
    // The client document has no DocumentSources, yet it is accepted with code 0.
    EXPECT_EQ(rig.settings.SetCurrent(
                  u"<Scanner><Imprinter><PrinterEscString>new</PrinterEscString></Imprinter>"
                  u"<Stream><CalyxStreamRequestOption><B/></CalyxStreamRequestOption></Stream>"
                  u"<Optional><Enum><Value IsCurrent=\"true\">x</Value></Enum></Optional>"
                  u"</Scanner>"),
              0u);
    Doc after(Take(rig.settings.GetSupported()));
    EXPECT_EQ(after.text(u"//PrinterEscString"), u"new");
    // The old option with `<A/>` is gone, not kept beside the new one.
    EXPECT_EQ(after.count(u"//CalyxStreamRequestOption"), 1);
    EXPECT_TRUE(after.has(u"/Scanner/Stream/*[last()][self::CalyxStreamRequestOption]/B"));
    EXPECT_FALSE(after.has(u"//Optional")); /* removed until the next reset */
    ASSERT_TRUE(rig.settings.Reset());
    EXPECT_TRUE(Doc(Take(rig.settings.GetSupported())).has(u"//Optional"));
}

// C is not among A and B. Without a default to fall back on, the Enum keeps both values, marks
// neither current, and the result is adjusted.
TEST(SetCurrentSynthetic, AnEnumWithoutDefaultLosesItsChoice)
{
    Rig<AlwaysConvertingSettings> rig(
        u"<Scanner><Mode><Enum><Value IsCurrent=\"true\">A</Value><Value>B</Value></Enum></Mode>"
        u"<DocumentSources><List><Item Name=\"DocumentSource\" ID=\"ADF\" Type=\"ADF\" "
        u"IsSet=\"true\"/></List></DocumentSources></Scanner>");
    ASSERT_TRUE(rig.init());
    EXPECT_EQ(rig.settings.SetCurrent(
                  u"<Scanner><Mode><Enum><Value IsCurrent=\"true\">C</Value></Enum></Mode>"
                  u"</Scanner>"),
              0x800Cu);
    Doc supported(Take(rig.settings.GetSupported()));
    EXPECT_EQ(supported.count(u"//Mode/Enum/Value"), 2);
    EXPECT_FALSE(supported.has(u"//Mode/Enum/Value[@IsCurrent]"));
    // With no current value, Mode is left out of the current document entirely.
    EXPECT_FALSE(Doc(Take(rig.settings.GetCurrent())).has(u"//Mode"));
}
