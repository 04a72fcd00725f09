/*
 * The two reads of the button table against the simulated scanner: the Buttons document of
 * PollButtons and the single states of PollButton, with their refusals.
 */
#include <chrono>
#include <thread>

#include "scanlld/driver/ButtonTable.h"
#include "scanlld/driver/tests/devices/devices_fixture.h"
#include "scanlld/result/LLDError.h"
#include "scanlld/settings/SettingsDeviceData.h"

namespace scanlld::test {
namespace {

using namespace std::chrono_literals;

/* Interrupt record: presses reported (bit 7), long (bit 6), two indices 3 and 5; function 6. */
constexpr BYTE kLongThreeAndFive[16] = {0xC2, 3, 5, 0, 0, 0, 6};

// The answer when no press is pending: the Buttons element with a CRLF and nothing inside.
const std::u16string kEmptyButtons = u"<Buttons>\r\n</Buttons>";
// The document for kLongThreeAndFive has one Button per index in ascending order. Each carries the
// record's function 6, the word Long, and an XPath to its ButtonN item.
const std::u16string kLongThreeAndFiveDocument
    = u"<Buttons>\r\n"
      u"<Button ID=\"3\">\r\n"
      u"<Event Function=\"6\">Long</Event>\r\n"
      u"<XPath><![CDATA[/Scanner/Buttons/List/Item[@ID=\"Button3\"]]]></XPath>\r\n"
      u"</Button>\r\n"
      u"<Button ID=\"5\">\r\n"
      u"<Event Function=\"6\">Long</Event>\r\n"
      u"<XPath><![CDATA[/Scanner/Buttons/List/Item[@ID=\"Button5\"]]]></XPath>\r\n"
      u"</Button>\r\n"
      u"</Buttons>";

class ButtonsTest : public DevicesTest
{
protected:
    // Expects 0 and returns the document as text through TakeText.
    std::u16string PollButtons()
    {
        BSTR document = nullptr;
        EXPECT_EQ(driver_->PollButtons(&document), 0u);
        return TakeText(document);
    }

    /* PollButton's answer and state for an XPath. */
    std::pair<DWORD, DWORD> PollButton(const WCHAR *xpath)
    {
        // A null xpath is passed as a null BSTR.
        platform::UniqueBstr text(xpath ? SysAllocString(xpath) : nullptr);
        // The state starts at all ones, so the expected 0 of the refusal cases shows that the
        // refusals write it.
        DWORD state = 0xFFFFFFFF;
        DWORD result = driver_->PollButton(&state, text.get());
        return {result, state};
    }
};

TEST_F(ButtonsTest, PollButtonsReportsTheLatestRecordOnce)
{
    OpenAndLock();
    ProcessButtonTable().Record(kLongThreeAndFive);
    EXPECT_EQ(Narrow(PollButtons()), Narrow(kLongThreeAndFiveDocument));
    // The record is taken by the first read, so the second finds none.
    EXPECT_EQ(Narrow(PollButtons()), Narrow(kEmptyButtons));
}

TEST_F(ButtonsTest, PressOnTheScannerReachesPollButtons)
{
    OpenAndLock();
    bed_.engine().pressButton({3, 5}, true, 6);
    /* The buttons thread takes the record from the interrupt pipe on its own time. */
    std::u16string document = kEmptyButtons;
    // Polls every 5 ms for up to 10 s. Each poll takes what is pending, so the document that ends
    // the loop is the one checked, and the next poll must be empty.
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         document == kEmptyButtons && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(5ms);
        document = PollButtons();
    }
    EXPECT_EQ(Narrow(document), Narrow(kLongThreeAndFiveDocument));
    EXPECT_EQ(Narrow(PollButtons()), Narrow(kEmptyButtons));
}

TEST_F(ButtonsTest, PollButtonsRefusesWithoutLockOrButtons)
{
    ASSERT_EQ(driver_->OpenScanner(), 0u);
    ProcessButtonTable().Record(kLongThreeAndFive);
    BSTR document = nullptr;
    // Open but not locked: refused, and the document stays null.
    EXPECT_EQ(driver_->PollButtons(&document), LLD_ERR_WRONG_SEQUENCE);
    EXPECT_EQ(document, nullptr);

    ASSERT_EQ(LockWithWait(*driver_, 0), 0u);
    EXPECT_EQ(driver_->PollButtons(nullptr), LLD_ERR_INVALID_PARAMETER);
    // With bit 0x04 of AbilityEx2 cleared in g_InquiryCopy, both PollButtons and PollButton
    // refuse.
    g_InquiryCopy.set(SorrelInq::AbilityEx2,
                      BYTE(g_InquiryCopy.get(SorrelInq::AbilityEx2) & ~0x04));
    EXPECT_EQ(driver_->PollButtons(&document), LLD_ERR_INVALID_XML_VALUE);
    EXPECT_EQ(driver_->PollButton(&document, nullptr), LLD_ERR_INVALID_XML_VALUE);
    EXPECT_EQ(document, nullptr);
    /* The refusals took nothing from the table. */
    BYTE function = 0;
    auto pending = ProcessButtonTable().TakeAll(function);
    // Index 3 is still pending as long, so the refusals took nothing from the table.
    EXPECT_EQ(pending[3], BUTTON_LONG);
}

TEST_F(ButtonsTest, PollButtonAnswersOneItem)
{
    ASSERT_EQ(driver_->OpenScanner(), 0u);
    /* Items this model's description lacks: the feeder's buttons and malformed IDs. */
    InsertIntoSupported(u"<Item Name=\"Button\" ID=\"Button2\"",
                        u"<Item Name=\"Button\" ID=\"DFD1\" Type=\"DFDStop\"/>"
                        u"<Item Name=\"Button\" ID=\"DFD2\" Type=\"DFDIgnore\"/>"
                        u"<Item Name=\"Button\" ID=\"Button16\" Type=\"Simplex\"/>"
                        u"<Item Name=\"Button\" ID=\"Button15\" Type=\"Simplex\"/>"
                        u"<Item Name=\"Button\" ID=\"Key3\" Type=\"Simplex\"/>"
                        u"<Item Name=\"Button\" ID=\"NoType\"/>");
    const WCHAR *dfdStop = u"//Buttons/List/Item[@Type=\"DFDStop\"]";
    const WCHAR *dfdIgnore = u"//Buttons/List/Item[@Type=\"DFDIgnore\"]";
    const WCHAR *button3 = u"/Scanner/Buttons/List/Item[@ID=\"Button3\"]";

    struct Case {
        const char *name;
        ULONG status;
        const WCHAR *xpath;
        DWORD result;
        DWORD state;
    };
    // The cases run in order and share one table, so each DFDStop case sees what the earlier ones
    // left: two long presses, then none.
    const Case cases[] = {
        /* The feeder's buttons work while the scanner is only open. */
        {"DFDIgnore sees no short press", LLD_STATUS_OPEN, dfdIgnore, 0, 0},
        {"DFDStop takes the first long press", LLD_STATUS_OPEN, dfdStop, 0, 1},
        {"DFDStop takes the second long press", LLD_STATUS_OPEN, dfdStop, 0, 1},
        {"DFDStop finds none left", LLD_STATUS_OPEN, dfdStop, 0, 0},
        {"an ordinary button needs the lock", LLD_STATUS_OPEN, button3, LLD_ERR_WRONG_SEQUENCE, 0},
        {"index 16 is no button", LLD_STATUS_LOCKED, u"//Item[@ID=\"Button16\"]",
         LLD_ERR_INVALID_XML_VALUE, 0},
        {"index 15 is the last button", LLD_STATUS_LOCKED, u"//Item[@ID=\"Button15\"]", 0, 0},
        {"an ID that is not Button%d", LLD_STATUS_LOCKED, u"//Item[@ID=\"Key3\"]",
         LLD_ERR_UNEXPECTED, 0},
        {"an item without Type", LLD_STATUS_LOCKED, u"//Item[@ID=\"NoType\"]", LLD_ERR_UNEXPECTED,
         0},
        {"a path that selects nothing", LLD_STATUS_LOCKED, u"//Item[@ID=\"Button9\"]",
         LLD_ERR_INVALID_XML_VALUE, 0},
        {"a path that does not parse", LLD_STATUS_LOCKED, u"//Item[@ID=", LLD_ERR_INVALID_XML_VALUE,
         0},
        {"no path", LLD_STATUS_LOCKED, nullptr, LLD_ERR_INVALID_XML_VALUE, 0},
    };
    // The record has bits 7 and 6 set, indices 3 and 5, and function 1.
    const BYTE twoLongPresses[16] = {0xC2, 3, 5, 0, 0, 0, 1};
    ProcessButtonTable().Record(twoLongPresses);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The lock is taken once, at the first case that needs it. Later cases stay locked.
        if (c.status == LLD_STATUS_LOCKED && driver_->m_ulStatus != LLD_STATUS_LOCKED) {
            ASSERT_EQ(LockWithWait(*driver_, 0), 0u);
        }
        EXPECT_EQ(PollButton(c.xpath), std::make_pair(c.result, c.state));
    }
}

TEST_F(ButtonsTest, PollButtonTakesTheEntryOfItsIndex)
{
    OpenAndLock();
    // Bit 7 set and bit 6 clear give a short press for index 3.
    const BYTE shortThree[16] = {0x81, 3};
    ProcessButtonTable().Record(shortThree);
    /* The path PollButtons reports for index 3 selects the description's item. */
    const WCHAR *button3 = u"/Scanner/Buttons/List/Item[@ID=\"Button3\"]";
    EXPECT_EQ(PollButton(button3), std::make_pair(DWORD {0}, DWORD {BUTTON_SHORT}));
    // Reading the same index a second time finds its entry already taken.
    EXPECT_EQ(PollButton(button3), std::make_pair(DWORD {0}, DWORD {BUTTON_NONE}));

    ProcessButtonTable().Record(kLongThreeAndFive);
    // The long record for indices 3 and 5 now gives index 3 as long.
    EXPECT_EQ(PollButton(button3), std::make_pair(DWORD {0}, DWORD {BUTTON_LONG}));
    /* Index 5 stays pending for the next read of the table. */
    EXPECT_NE(Narrow(PollButtons()).find("<Button ID=\"5\">"), std::string::npos);
}

} // namespace
} // namespace scanlld::test
