/* The catalogues follow the locale the process was started in (LC_ALL), not a test's. */
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/scoped_variable.h"

namespace scanpanel {
namespace {

TEST(SystemLocale, ChoosesTheCataloguesOfTheProcessLocale)
{
    struct Case {
        const char *locale;
        const char *printed;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "Nie\nGeräteeinstellungen\n&Ja\n"},
        {"zh_HK.UTF-8", "永不\n裝置設定\n是(&Y)\n"},
        {"ja_JP.UTF-8", "Never\nDevice settings\n&Yes\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        platform::test::ScopedVariable locale("LC_ALL", c.locale);
        const scanstack::test::ProgramRun run
            = scanstack::test::runProgram("scanpanel_catalogue_probe", {});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.printed);
    }
}

} // namespace
} // namespace scanpanel
