/*
 * Windows wildcards over file names.
 */
#include <gtest/gtest.h>

#include "platform/text/utf.h"

#include "scanhal/cleanup/WildcardFiles.h"

namespace {

// Each pattern below is of the kind the clean-up uses: "PQMTHQ_*.exe" and "PQMTHQ_*<digit>.exe"
// for HAL executables, and "PQMT*.ds" for data sources.
TEST(WildcardFiles, StarsAndQuestionMarks)
{
    struct Case {
        std::u16string name;
        std::u16string pattern;
        bool matches;
    };
    // Covered here: a star matching nothing, a suffix after the pattern's end (".switches",
    // ".dsx"), brackets taken literally, '?' requiring exactly one character, consecutive stars,
    // and the empty name.
    const Case cases[] = {
        {u"PQMTHQ_0003_7.exe", u"PQMTHQ_*.exe", true},
        {u"pqmthq_0003_7.EXE", u"PQMTHQ_*.exe", true},
        {u"PQMTHQ_.exe", u"PQMTHQ_*.exe", true},
        {u"PQMTHQ_0003_7.exe.switches", u"PQMTHQ_*.exe", false},
        {u"PQMTHQ_0005_2.exe", u"PQMTHQ_*2.exe", true},
        {u"PQMTHQ_0006_3.exe", u"PQMTHQ_*2.exe", false},
        {u"PQMT1.ds", u"PQMT*.ds", true},
        {u"PQMT1.dsx", u"PQMT*.ds", false},
        {u"PQMT[1].ds", u"PQMT[1].ds", true},
        {u"PQMTa.ds", u"PQMT?.ds", true},
        {u"PQMT.ds", u"PQMT?.ds", false},
        {u"a*b*c", u"a**c", true},
        {u"", u"*", true},
    };
    // The trace shows the name and the pattern of a failing case.
    for (const Case &c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.name + u" ~ " + c.pattern));
        EXPECT_EQ(MatchesWildcard(c.name, c.pattern), c.matches);
    }
}

} // namespace
