/*
 * Reading the diagnostics configuration file.
 */
#include <gtest/gtest.h>

#include "peers/diagconfig/DiagConfigFile.h"

namespace {

const char kText[] = "; a comment\n"
                     "# another\n"
                     "Stray=1\n"
                     "[Emitter]\r\n"
                     "  path = /opt/emit/OrvDiagEmit.dll  \r\n"
                     "[pelmora/VUZODIZ]\n"
                     "*=0x3\n"
                     "HAL Service Module = 7\n"
                     "Bad=seven\n"
                     "Huge=0x100000000\n"
                     "Empty=\n"
                     "Twice=1\n"
                     "Twice=4\n"
                     "[Pelmora/PQMT]\n"
                     "LLD=0x0004\n"
                     "[Broken\n"
                     "Lost=1\n";

TEST(DiagConfigFile, Parses)
{
    const DiagConfigFile config = DiagConfigFile::parse(kText);
    EXPECT_EQ(config.emitterPath(), u"/opt/emit/OrvDiagEmit.dll");

    struct Case {
        const char16_t *application;
        const char16_t *feature;
        std::optional<ULONG> level;
    } cases[] = {
        {u"VUZODIZ", u"HAL Service Module", 7u},
        {u"vuzodiz", u"HAL Service Module", 7u}, /* sections ignore case */
        {u"VUZODIZ", u"hal service module", 3u}, /* features do not: the default */
        {u"VUZODIZ", u"Bad", 3u},
        {u"VUZODIZ", u"Huge", 3u},
        {u"VUZODIZ", u"Empty", 3u},
        {u"VUZODIZ", u"Twice", 4u},
        {u"PQMT", u"LLD", 4u},
        {u"PQMT", u"Other", std::nullopt},
        {u"ZUVEZURED", u"X", std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(testing::Message() << "case " << i);
        EXPECT_EQ(config.level(u"Pelmora", c.application, c.feature), c.level);
    }
    EXPECT_EQ(config.features(u"Pelmora", u"VUZODIZ"),
              (std::vector<std::u16string> {u"HAL Service Module", u"Twice"}));
    EXPECT_TRUE(config.features(u"Pelmora", u"Broken").empty());
    EXPECT_EQ(config.level(u"Other", u"PQMT", u"LLD"), std::nullopt);
}

TEST(DiagConfigFile, MissingFileIsEmpty)
{
    const DiagConfigFile config = DiagConfigFile::load("/nonexistent/DiagConfig.ini");
    EXPECT_TRUE(config.emitterPath().empty());
    EXPECT_EQ(config.level(u"Pelmora", u"VUZODIZ", u"X"), std::nullopt);
}

TEST(DiagConfigFile, LivesInTheWorld)
{
    const std::string path = DiagConfigFile::defaultPath().string();
    EXPECT_NE(path.find("/ProgramData/Pelmora/Diagnostics/DiagConfig.ini"), std::string::npos)
        << path;
}

} // namespace
