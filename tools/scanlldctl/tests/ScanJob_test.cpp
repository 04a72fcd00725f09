/*
 * A scan end to end, by each client of the stack: scanlldctl reading the job through
 * scanlld.dll itself, and scanhalctl through the scanner's HAL service (installed by
 * scaninstall, started through scmctl) into its own shared buffers. scansim runs in its own
 * process in a world of the test's own, and a stack of sheets is loaded through its control
 * socket. Every raw side written must equal the simulator's pattern line by line, every JPEG
 * side must decode to it within a small error, and failures a person can act on must end the
 * tool with their one line.
 */
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <jpeglib.h>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/device/device_list.h"

#include "sim/engine/sheet.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_world.h"

using scanstack::test::ChildProcess;
using scanstack::test::runProgram;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kInstance = "scan";

struct Image {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;
};

std::string fileText(const fs::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

/* A P5 or P6 file as the tool writes it. */
Image readPnm(const fs::path &path)
{
    const std::string text = fileText(path);
    Image image;
    char kind = 0;
    int maxval = 0, used = 0;
    if (std::sscanf(text.c_str(), "P%c %d %d %d%n", &kind, &image.width, &image.height, &maxval,
                    &used)
            != 4
        || maxval != 255)
        return {};
    image.channels = kind == '6' ? 3 : 1;
    image.pixels.assign(text.begin() + used + 1, text.end());
    return image;
}

Image readJpeg(const fs::path &path)
{
    const std::string bytes = fileText(path);
    jpeg_decompress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    errors.error_exit = [](j_common_ptr) { throw std::runtime_error("not a JPEG file"); };
    Image image;
    try {
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.data()),
                     static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&info, TRUE);
        jpeg_start_decompress(&info);
        image.width = static_cast<int>(info.output_width);
        image.height = static_cast<int>(info.output_height);
        image.channels = info.output_components;
        image.pixels.resize(size_t(image.width) * image.height * image.channels);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row
                = image.pixels.data() + size_t(info.output_scanline) * image.width * image.channels;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
    } catch (const std::exception &) {
        image = {};
    }
    jpeg_destroy_decompress(&info);
    return image;
}

/* The largest difference between an image and the simulator's pattern of that side. */
int patternDistance(const Image &image, uint32_t page, bool back)
{
    int worst = 0;
    for (int line = 0; line < image.height; ++line) {
        for (int x = 0; x < image.width; ++x) {
            for (int c = 0; c < image.channels; ++c) {
                const int want
                    = sim::patternSample(page, back, uint32_t(line), uint32_t(x), uint32_t(c));
                const int got = image.pixels[(size_t(line) * image.width + x) * image.channels + c];
                worst = std::max(worst, std::abs(want - got));
            }
        }
    }
    return worst;
}

/* The client a test runs: scanlldctl, or scanhalctl through the HAL service. */
enum class Client { Driver, Service };

class ScanJobTest : public ::testing::TestWithParam<Client>
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(
            runProgram("reg",
                       {"add", kImageClass, "/v", "Class", "/t", "REG_SZ", "/d", "Image", "/f"})
                .exitCode,
            0);
        daemon_ = std::make_unique<ChildProcess>(
            "scansim", std::vector<std::string> {"--instance", kInstance});
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!plugged() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(plugged());
        if (GetParam() == Client::Service)
            startService();
    }

    /* The service finds scanlld.dll on the PATH it inherits. */
    void startService()
    {
        const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
        const char *path = std::getenv("PATH");
        setenv("PATH", (bin.string() + ":" + (path ? path : "")).c_str(), 1);
        const auto registered
            = runProgram("regsvr32", {"/s", (bin / "ImagingFramework.dll").string()});
        ASSERT_EQ(registered.exitCode, 0) << registered.err;
        const auto installed = runProgram("scaninstall", {"install", "--scanner", kInstance});
        ASSERT_EQ(installed.exitCode, 0) << installed.err;
        service_ = fs::path(installed.out.substr(0, installed.out.find('\n'))).stem().string();
        const auto started = runProgram("scmctl", {"start", service_});
        ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
    }

    void TearDown() override
    {
        if (!service_.empty())
            runProgram("scmctl", {"control", service_, "stop"});
        const auto violations = runProgram("scansim", {"--control", kInstance, "violations"});
        EXPECT_EQ(violations.out.rfind("ok 0", 0), 0u) << violations.out;
        daemon_->kill(SIGTERM);
        daemon_->wait(10s);
    }

    void control(const std::string &line)
    {
        const auto run = runProgram("scansim", {"--control", kInstance, line});
        ASSERT_EQ(run.exitCode, 0) << line << ": " << run.out << run.err;
    }

    std::string program() const
    {
        return GetParam() == Client::Service ? "scanhalctl" : "scanlldctl";
    }

    scanstack::test::ProgramRun scan(std::vector<std::string> options)
    {
        std::vector<std::string> args {"--scan", "--out", out.string()};
        if (GetParam() == Client::Driver)
            args.insert(args.begin(), {"--device", "0"});
        args.insert(args.end(), options.begin(), options.end());
        return runProgram(program(), args, 120s);
    }

    static bool plugged()
    {
        for (const auto &entry : platform::device::presentDevices()) {
            if (entry.instance == "SIM&" + kInstance)
                return true;
        }
        return false;
    }

    static constexpr const char *kImageClass = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\"
                                               "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

    scanstack::test::TempWorld world_;
    std::unique_ptr<ChildProcess> daemon_;
    std::string service_;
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
                const Image decoded = c.tolerance == 0 ? readPnm(image) : readJpeg(image);
                ASSERT_EQ(decoded.channels, c.channels);
                EXPECT_EQ(decoded.height, 48);
                EXPECT_GE(decoded.width, 2550);
                EXPECT_LE(patternDistance(decoded, pagesBefore + page, back), c.tolerance);
                const std::string metadata = fileText(out / (std::string(name) + ".xml"));
                EXPECT_NE(metadata.find("<Operation>"), std::string::npos);
                EXPECT_NE(metadata.find(back ? "<Side>Back</Side>" : "<Side>Front</Side>"),
                          std::string::npos);
            }
        }
        pagesBefore += c.sheets;
    }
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

INSTANTIATE_TEST_SUITE_P(Clients, ScanJobTest, ::testing::Values(Client::Driver, Client::Service),
                         [](const auto &param) {
                             return param.param == Client::Driver ? "DriverLibrary" : "HalService";
                         });

} // namespace
