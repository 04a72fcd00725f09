/*
 * scanpipe over the whole road, each process its own: scanpipe -> scanhalip.dll -> the HAL
 * service (installed by scaninstall, started through scmctl) -> scanlld.dll -> scansim, in
 * a world of the test's own. Sides must decode to the simulator's pattern, a second client
 * must wait for the first one's job, and a client killed mid-job must not keep the next one
 * from scanning. (Its failures a person can act on are checked with the other clients'.)
 */
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/installed_scanner_test.h"
#include "tests/support/scanned_image.h"

using scanstack::test::ChildProcess;
using scanstack::test::fileText;
using scanstack::test::ProgramRun;
using scanstack::test::runProgram;
using scanstack::test::ScannedImage;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kLines = 48;
/* Every READ of the engine answers this much later, so a job lasts while a test looks on. */
constexpr const char *kSlowReads = "rule 0xA8 * 0 delay 250";

std::string sideName(uint32_t page, bool back)
{
    char name[32];
    std::snprintf(name, sizeof name, "page-%03u-%s", page, back ? "back" : "front");
    return name;
}

/* The side read back, as far as the sheet went: the driver fills a flatbed side to the
 * window's length. */
ScannedImage sheetLines(ScannedImage image)
{
    image.height = std::min(image.height, kLines);
    image.pixels.resize(size_t(image.width) * size_t(image.height) * size_t(image.channels));
    return image;
}

/* True once the file holds the text, within the time. */
bool waitForText(const fs::path &file, const std::string &text, std::chrono::seconds timeout = 60s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fileText(file).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class ScanPipeTest : public scanstack::test::InstalledScannerTest<>
{
protected:
    ScanPipeTest() : InstalledScannerTest("pipe") { }

    std::vector<std::string> args(const fs::path &out, std::vector<std::string> options) const
    {
        options.insert(options.end(), {"--out", out.string()});
        return options;
    }

    ProgramRun scan(const fs::path &out, std::vector<std::string> options)
    {
        return runProgram("scanpipe", args(out, std::move(options)), 120s);
    }

    /* The job's sides, pages first to last, against the pattern from the engine's page; a
     * side of the glass is filled to the window's length. */
    void expectSides(const fs::path &out, uint32_t pages, bool duplex, bool jpeg,
                     uint32_t firstEnginePage, bool glass = false)
    {
        for (uint32_t page = 1; page <= pages; ++page) {
            for (const bool back : {false, true}) {
                if (back && !duplex)
                    continue;
                const std::string name = sideName(page, back);
                SCOPED_TRACE(name);
                const fs::path image = out / (name + (jpeg ? ".jpg" : ".pnm"));
                const ScannedImage whole
                    = jpeg ? scanstack::test::readJpeg(image) : scanstack::test::readPnm(image);
                ASSERT_EQ(whole.channels, 3);
                if (glass)
                    EXPECT_GT(whole.height, kLines);
                else
                    EXPECT_EQ(whole.height, kLines);
                const ScannedImage decoded = sheetLines(whole);
                EXPECT_GE(decoded.width, 2550);
                EXPECT_LE(
                    scanstack::test::patternDistance(decoded, firstEnginePage + page - 1, back),
                    jpeg ? 12 : 0);
                const std::string metadata = fileText(out / (name + ".xml"));
                EXPECT_NE(metadata.find("<Operation>"), std::string::npos);
                EXPECT_NE(metadata.find(back ? "<Side>Back</Side>" : "<Side>Front</Side>"),
                          std::string::npos);
            }
        }
    }

    /* A job of 5 duplex sheets whose reads are slowed, once it has written its first page;
     * its output goes to <name>.log and its sides to <name>/. */
    std::unique_ptr<ChildProcess> startSlowJob(const std::string &name)
    {
        control("sheets 5 lines " + std::to_string(kLines));
        control("flatbed lines " + std::to_string(kLines));
        control(kSlowReads);
        const fs::path log = logOf(name);
        auto job = std::make_unique<ChildProcess>(
            "scanpipe", args(world_.path() / name, {"--duplex"}), log.string());
        EXPECT_TRUE(waitForText(log, "page 1 back: ")) << fileText(log);
        return job;
    }

    fs::path logOf(const std::string &name) const { return world_.path() / (name + ".log"); }
};

TEST_F(ScanPipeTest, DuplexJobsDecodeToThePattern)
{
    ASSERT_EQ(road_->startService(), "");
    struct Case {
        const char *name;
        std::vector<std::string> options;
        bool jpeg;
    };
    const Case cases[] = {
        {"raw", {"--duplex"}, false},
        {"JPEG", {"--duplex", "--jpeg"}, true},
    };
    uint32_t pagesBefore = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = world_.path() / "scans" / c.name;
        control("sheets 5 lines " + std::to_string(kLines));
        const ProgramRun run = scan(out, c.options);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("scanned: 5 pages, 10 sides"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("page 5 back: "), std::string::npos) << run.out;
        expectSides(out, 5, true, c.jpeg, pagesBefore + 1);
        pagesBefore += 5;
    }
}

TEST_F(ScanPipeTest, ASecondClientWaitsForTheFirstOnesJob)
{
    ASSERT_EQ(road_->startService(), "");
    const std::unique_ptr<ChildProcess> first = startSlowJob("first");
    const fs::path firstLog = logOf("first");

    /* Told not to wait, a client gives up at once with its one line. */
    const ProgramRun impatient = scan(world_.path() / "impatient", {"--wait", "0"});
    EXPECT_EQ(impatient.exitCode, 1);
    EXPECT_NE(impatient.err.find("scanpipe: the scanner is in use by another program: close it "
                                 "or wait, then scan again"),
              std::string::npos)
        << impatient.out << impatient.err;

    const fs::path secondOut = world_.path() / "second";
    const fs::path secondLog = logOf("second");
    ChildProcess second("scanpipe", args(secondOut, {"--source", "flatbed"}), secondLog.string());
    EXPECT_TRUE(waitForText(secondLog, "in use by another program; waiting for it"))
        << fileText(secondLog);
    control("rule clear");

    EXPECT_EQ(first->wait(120s), 0) << fileText(firstLog);
    EXPECT_EQ(second.wait(120s), 0) << fileText(secondLog);
    EXPECT_NE(fileText(firstLog).find("scanned: 5 pages, 10 sides"), std::string::npos);
    EXPECT_NE(fileText(secondLog).find("scanned: 1 pages, 1 sides"), std::string::npos)
        << fileText(secondLog);
    expectSides(world_.path() / "first", 5, true, false, 1);
    /* The glass's page came after all of the first job's. */
    expectSides(secondOut, 1, false, false, 6, true);
}

TEST_F(ScanPipeTest, AClientKilledMidJobLeavesTheScannerToTheNext)
{
    ASSERT_EQ(road_->startService(), "");
    const std::unique_ptr<ChildProcess> killed = startSlowJob("killed");
    killed->kill(SIGKILL);
    ASSERT_EQ(killed->wait(10s), 128 + SIGKILL);
    control("rule clear");

    const fs::path out = world_.path() / "next";
    const ProgramRun next = scan(out, {"--source", "flatbed"});
    ASSERT_EQ(next.exitCode, 0) << next.out << next.err;
    EXPECT_NE(next.out.find("scanned: 1 pages, 1 sides"), std::string::npos) << next.out;
    const ScannedImage side = sheetLines(scanstack::test::readPnm(out / "page-001-front.pnm"));
    ASSERT_EQ(side.height, kLines);
    /* Which page of the engine it is depends on how far the killed job got. */
    bool isAPage = false;
    for (uint32_t page = 2; page <= 6 && !isAPage; ++page)
        isAPage = scanstack::test::patternDistance(side, page, false) == 0;
    EXPECT_TRUE(isAPage);
}

TEST_F(ScanPipeTest, NoScannerInstalled)
{
    const ProgramRun run = scan(world_.path() / "none", {});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("scanpipe: no scanner: no installed scanner names a HAL class"),
              std::string::npos)
        << run.err;
}

} // namespace
