/*
 * The switches of the command line.
 */
#include <vector>

#include <gtest/gtest.h>

#include "scanhal/module/HALCommandLine.h"

namespace {

// One row of the table: the tokens that would follow the program name, and the switch
// FindHALSwitch must pick from them.
struct SwitchCase {
    const char *label;
    std::vector<std::u16string> tokens;
    HALSwitch expected;
};

TEST(HALCommandLineTest, Switches)
{
    // The rows show several rules. Case is ignored and '-' or '/' both work as the mark. Only the
    // whole word after the mark matches, unknown tokens and bare marks are skipped, and a
    // registration switch replaces an earlier -Service while the first registration switch is
    // kept.
    const SwitchCase cases[] = {
        {"none", {}, HALSwitch::None},
        {"plain words", {u"RegServer", u"Service"}, HALSwitch::None},
        {"dash", {u"-RegServer"}, HALSwitch::RegServer},
        {"slash, lower case", {u"/regserver"}, HALSwitch::RegServer},
        {"unregister", {u"-UNREGSERVER"}, HALSwitch::UnregServer},
        {"per user", {u"/RegServerPerUser"}, HALSwitch::RegServerPerUser},
        {"unregister per user", {u"-unregserverperuser"}, HALSwitch::UnregServerPerUser},
        {"service", {u"-Service"}, HALSwitch::Service},
        {"registration wins over an earlier service",
         {u"-Service", u"/RegServer"},
         HALSwitch::RegServer},
        {"first registration switch", {u"-UnregServer", u"-RegServer"}, HALSwitch::UnregServer},
        {"whole word only", {u"-RegServerX", u"-Serv"}, HALSwitch::None},
        {"other tokens skipped", {u"-Embedding", u"foo", u"-service"}, HALSwitch::Service},
        {"bare mark", {u"-", u"/"}, HALSwitch::None},
    };
    for (const SwitchCase &c : cases) {
        // The row's label is added to any failure message, so a failing row can be found among the
        // loop's iterations.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(FindHALSwitch(c.tokens), c.expected);
    }
}

} // namespace
