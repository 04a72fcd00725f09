/*
 * The builders that pick the form of the generation in use: each one sends the classic
 * command on a classic interface and the New one on a New interface, and a time-out scope
 * gives the previous time-out back.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanlld/sorrel/CSorrelInterface.h"
#include "scanlld/sorrel/tests/ScriptedSorrelInterface.h"

namespace {

/* Enough bytes for every READ below to convert a whole answer. */
std::vector<BYTE> longAnswer()
{
    return std::vector<BYTE>(512, 0);
}

TEST(CSorrelAuto, EachBuilderSendsTheFormOfTheGeneration)
{
    SorrelInq inquiry;
    SorrelNVMData nvm;
    SorrelButtonStatus buttons;
    BYTE media = 0;
    const BYTE flash[3] = {1, 2, 3};
    struct Case {
        const char *name;
        std::function<BOOL(CSorrelInterface &)> call;
        /* The first CDB byte of each generation. */
        BYTE classicOpcode;
        BYTE newOpcode;
    };
    const Case cases[] = {
        {"TestUnitReady", [](CSorrelInterface &s) { return s.TestUnitReadyAuto(); }, 0x00, 0xE3},
        {"Inquiry", [&](CSorrelInterface &s) { return s.InquiryAuto(inquiry); }, 0x12, 0xE2},
        {"MediaCheck", [&](CSorrelInterface &s) { return s.MediaCheckAuto(&media); }, 0x08, 0xE8},
        {"ResetUnit", [](CSorrelInterface &s) { return s.ResetUnitAuto(); }, 0x00, 0xFF},
        {"ReleaseUnit", [](CSorrelInterface &s) { return s.ReleaseUnitAuto(2); }, 0x17, 0xE7},
        {"ReadNVRAM", [&](CSorrelInterface &s) { return s.ReadNVRAMAuto(nvm); }, 0x28, 0xA8},
        {"SendNVRAM", [&](CSorrelInterface &s) { return s.SendNVRAMAuto(nvm); }, 0x2A, 0xAA},
        {"ReadButtonStatus", [&](CSorrelInterface &s) { return s.ReadButtonStatusAuto(buttons); },
         0x28, 0xA8},
        {"SendLEDNum", [](CSorrelInterface &s) { return s.SendLEDNumAuto(7); }, 0x2A, 0xAA},
        {"SendFlashRAM", [&](CSorrelInterface &s) { return s.SendFlashRAMAuto(flash, 3); }, 0x2A,
         0xAA},
        {"SendPowerSavingTime", [](CSorrelInterface &s) { return s.SendPowerSavingTimeAuto(9); },
         0x2A, 0xAA},
        {"SendPowerOffTime", [](CSorrelInterface &s) { return s.SendPowerOffTimeAuto(9); }, 0x2A,
         0xAA},
    };
    for (const Case &c : cases) {
        for (const BYTE generation : {BYTE {0}, BYTE {1}}) {
            SCOPED_TRACE(std::string(c.name) + (generation ? " New" : " classic"));
            ScriptedSorrelInterface scanner;
            scanner.SetNewProtocol(generation);
            /* Inquiries read a head and then the rest; one answer per command at most. */
            scanner.script({ScriptedAnswer::deliver(longAnswer()),
                            ScriptedAnswer::deliver(longAnswer()),
                            ScriptedAnswer::deliver(longAnswer())});
            c.call(scanner);
            ASSERT_FALSE(scanner.commands().empty());
            EXPECT_EQ(scanner.commands().front().cdb[0],
                      generation ? c.newOpcode : c.classicOpcode);
            /* New CDBs are 12 bytes, classic ones 6 or 10. */
            EXPECT_EQ(scanner.commands().front().cdb.size() == 12, generation != 0);
        }
    }
}

TEST(CSorrelAuto, TimeoutScopeGivesThePreviousTimeoutBack)
{
    CSorrelInterface scanner;
    scanner.SetTimeout(1234);
    {
        CommandTimeoutScope scope(scanner, 60000);
        EXPECT_EQ(scanner.Timeout(), 60000u);
        {
            CommandTimeoutScope inner(scanner, 50);
            EXPECT_EQ(scanner.Timeout(), 50u);
        }
        EXPECT_EQ(scanner.Timeout(), 60000u);
    }
    EXPECT_EQ(scanner.Timeout(), 1234u);
}

} // namespace
