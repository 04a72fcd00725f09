/*
 * The command-line client against the scansim daemon in the test's own world: the whole path
 * from a second process through scanlld.dll and the device files to the engine.
 */
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "scanlld/api/tests/ApiTestSupport.h"
#include "tests/support/child_process.h"

namespace {

using namespace std::chrono_literals;

const std::string kPath
    = "\\\\?\\usb#vid_f1a5&pid_0d5e#SIM&e2e#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

/* scansim as the main job starts it; stopped by its pid when the test ends. */
class Scansim
{
public:
    Scansim()
    {
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        std::fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        dup2(ends[1], STDOUT_FILENO);
        process_ = std::make_unique<scanstack::test::ChildProcess>(
            "scansim", std::vector<std::string> {"--instance", "e2e"});
        dup2(saved, STDOUT_FILENO);
        close(saved);
        close(ends[1]);
        out_ = ends[0];
    }

    ~Scansim()
    {
        process_->kill(SIGTERM);
        EXPECT_EQ(process_->wait(60s), 0);
        close(out_);
    }

    /* The first line it prints; empty when none comes in 60 s. */
    std::string firstLine()
    {
        std::string text;
        char c = 0;
        pollfd fd {out_, POLLIN, 0};
        while (poll(&fd, 1, 60000) > 0 && read(out_, &c, 1) == 1 && c != '\n')
            text += c;
        return text;
    }

private:
    std::unique_ptr<scanstack::test::ChildProcess> process_;
    int out_ = -1;
};

TEST(ScanlldctlE2ETest, ListsOpensAndShowsTheScannerOfTheDaemon)
{
    Scansim daemon;
    ASSERT_EQ(daemon.firstLine(), "scansim ready " + kPath);

    scanlld::test::ClientRun run = scanlld::test::runClient({"--list"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "<DeviceList ScannerModel=\"PQMT\">\r\n\t<DeviceID ID=\"0\"><![CDATA[" + kPath
                  + "]]></DeviceID>\r\n</DeviceList>\n");

    run = scanlld::test::runClient({"--device", "0", "--info", "--code", "LLD_CC_STATUS"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("<ZBRScanner"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("01 00 00 00 = 1\n"), std::string::npos) << run.out;

    run = scanlld::test::runClient({"--device", "1", "--info"});
    EXPECT_EQ(run.status, 1) << "there is no second scanner";

    run = scanlld::test::runClient({"--code", "LLD_CC_NO_SUCH_CODE"});
    EXPECT_EQ(run.status, 2);
}

} // namespace
