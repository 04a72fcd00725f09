/*
 * A scan end to end, by each client of the stack: scanlldctl reading the job through
 * scanlld.dll itself, scanhalctl through the scanner's HAL service (installed by scaninstall,
 * started through scmctl) into its own shared buffers, and scanpipe through the in-process
 * HAL and the service. scansim runs in its own
 * process in a world of the test's own, and a stack of sheets is loaded through its control
 * socket. Every raw side written must equal the simulator's pattern line by line, every JPEG
 * side must decode to it within a small error, and failures a person can act on must end the
 * tool with their one line.
 */
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/installed_scanner_test.h"
#include "tests/support/scanned_image.h"

using scanstack::test::fileText;
using scanstack::test::runProgram;
using scanstack::test::ScannedImage;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

/* The client a test runs: scanlldctl, scanhalctl through the HAL service, or scanpipe through
 * the in-process HAL and the service. */
enum class Client { Driver, Service, Pipeline };

class ScanJobTest : public scanstack::test::InstalledScannerTest<::testing::TestWithParam<Client>>
{
protected:
    ScanJobTest() : InstalledScannerTest("scan") { }

    void SetUp() override
    {
        InstalledScannerTest::SetUp();
        if (GetParam() != Client::Driver) {
            ASSERT_EQ(road_->startService(), "");
        }
    }

    std::string program() const
    {
        switch (GetParam()) {
        case Client::Driver:
            return "scanlldctl";
        case Client::Service:
            return "scanhalctl";
        default:
            return "scanpipe";
        }
    }

    scanstack::test::ProgramRun scan(std::vector<std::string> options)
    {
        std::vector<std::string> args {"--out", out.string()};
        if (GetParam() != Client::Pipeline)
            args.insert(args.begin(), "--scan");
        if (GetParam() == Client::Driver)
            args.insert(args.begin(), {"--device", "0"});
        args.insert(args.end(), options.begin(), options.end());
        return runProgram(program(), args, 120s);
    }

    fs::path out = world_.path() / "scans";
};

TEST_P(ScanJobTest, SidesEqualThePattern)
{
    struct Case {
        const char *name;
        std::vector<std::string> options;
        uint32_t sheets;
        bool duplex;
        const char *extension;
        int channels;
        int tolerance; /* 0: byte for byte */
    };
    const Case cases[] = {
        {"raw duplex colour", {"--duplex"}, 2, true, ".pnm", 3, 0},
        {"raw simplex gray", {"--mode", "gray"}, 1, false, ".pnm", 1, 0},
        {"JPEG duplex colour", {"--duplex", "--jpeg"}, 2, true, ".jpg", 3, 12},
        {"JPEG simplex gray", {"--mode", "gray", "--jpeg"}, 1, false, ".jpg", 1, 12},
    };
    uint32_t pagesBefore = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        control("sheets " + std::to_string(c.sheets) + " lines 48");
        const auto run = scan(c.options);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        const unsigned sides = c.sheets * (c.duplex ? 2 : 1);
        EXPECT_NE(run.out.find("scanned: " + std::to_string(c.sheets) + " pages, "
                               + std::to_string(sides) + " sides"),
                  std::string::npos)
            << run.out;
        for (uint32_t page = 1; page <= c.sheets; ++page) {
            for (const bool back : {false, true}) {
                if (back && !c.duplex)
                    continue;
                char name[32];
                std::snprintf(name, sizeof name, "page-%03u-%s", page, back ? "back" : "front");
                SCOPED_TRACE(name);
                const fs::path image = out / (std::string(name) + c.extension);
                const ScannedImage decoded = c.tolerance == 0 ? scanstack::test::readPnm(image)
                                                              : scanstack::test::readJpeg(image);
                ASSERT_EQ(decoded.channels, c.channels);
                EXPECT_EQ(decoded.height, 48);
                EXPECT_GE(decoded.width, 2550);
                EXPECT_LE(scanstack::test::patternDistance(decoded, pagesBefore + page, back),
                          c.tolerance);
                const std::string metadata = fileText(out / (std::string(name) + ".xml"));
                EXPECT_NE(metadata.find("<Operation>"), std::string::npos);
                EXPECT_NE(metadata.find(back ? "<Side>Back</Side>" : "<Side>Front</Side>"),
                          std::string::npos);
            }
        }
        pagesBefore += c.sheets;
    }
}

/* The metadata documents a client writes for a job, as it has always written them: a raw
 * duplex colour job in blocks so small that each page takes several reads and every block
 * takes a piece again. A document that changes in any byte changes its client's digest. */
TEST_P(ScanJobTest, DocumentsOfAJobInSmallBlocks)
{
    /* By client: the driver's own documents; the Operation documents of the service's reads,
     * the same through the in-process HAL. */
    const uint64_t pinned[] = {1706963826640054589u, 15926815324164622285u, 15926815324164622285u};
    control("sheets 2 lines 200");
    const auto run = scan({"--duplex", "--block-size", "32768"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const struct {
        const char *name;
        uint32_t page;
        bool back;
    } sides[] = {{"page-001-front", 1, false},
                 {"page-001-back", 1, true},
                 {"page-002-front", 2, false},
                 {"page-002-back", 2, true}};
    uint64_t digest = 0xcbf29ce484222325u;
    for (const auto &side : sides) {
        SCOPED_TRACE(side.name);
        const ScannedImage image
            = scanstack::test::readPnm(out / (std::string(side.name) + ".pnm"));
        EXPECT_EQ(scanstack::test::patternDistance(image, side.page, side.back), 0);
        for (const char byte : fileText(out / (std::string(side.name) + ".xml"))) {
            digest ^= static_cast<unsigned char>(byte);
            digest *= 0x100000001b3u;
        }
    }
    EXPECT_EQ(digest, pinned[static_cast<int>(GetParam())]);
}

TEST_P(ScanJobTest, FailuresAPersonCanActOn)
{
    struct Case {
        const char *name;
        const char *setUp; /* control line */
        const char *line;
    };
    const Case cases[] = {
        {"empty feeder", "paper off", "the feeder is empty: load the pages and scan again"},
        {"jam on the page", "sheets 1 lines 48 jam 1 20", "paper jam: clear the paper path"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        control(c.setUp);
        const auto run = scan({"--duplex"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(program() + ": " + c.line), std::string::npos) << run.err;
        control("paper on");
    }
}

INSTANTIATE_TEST_SUITE_P(Clients, ScanJobTest,
                         ::testing::Values(Client::Driver, Client::Service, Client::Pipeline),
                         [](const auto &param) {
                             switch (param.param) {
                             case Client::Driver:
                                 return "DriverLibrary";
                             case Client::Service:
                                 return "HalService";
                             default:
                                 return "ImagingPipeline";
                             }
                         });

} // namespace
