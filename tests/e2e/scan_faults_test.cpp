/*
 * Faults on the whole road of a scan: scanpipe -> scanhalip.dll -> the HAL service ->
 * scanlld.dll -> scansim (or scanhalctl straight to the service), each process its own, in a
 * world of the row's own. Each row starts
 * a duplex job of a small stack, does its fault while a page is being read, and then checks
 * every sheet the engine took against the engine's sheet ledger:
 * - a sheet the ledger calls scanned is in the client's output, whole, in order, with its
 *   sides' labels and the engine's pattern of that page;
 * - a sheet that is not scanned (cut, dropped, jammed, still open) makes the job fail with a
 *   line saying so: no silent drop;
 * - the row's own expectations (exit, text, fates);
 * - and the next job scans.
 */
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "platform/base/unix_socket.h"
#include "platform/com/objbase.h"
#include "platform/device/device_list.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/oleaut/comptr.h"
#include "platform/oleaut/guid.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "interfaces/hal/IZBRHAL.h"
#include "interfaces/hal/ZBRHALCodes.h"
#include "interfaces/hal/ZBRHALControlCall.h"

#include "tests/support/child_process.h"
#include "tests/support/installed_scanner_test.h"
#include "tests/support/scanned_image.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using scanstack::test::ChildProcess;
using scanstack::test::fileText;
using scanstack::test::ProgramRun;
using scanstack::test::runProgram;
using scanstack::test::ScannedImage;

constexpr uint32_t kLines = 48;
constexpr const char *kImageClass = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

/* One sheet's line of the engine's ledger. */
struct LedgerSheet {
    uint32_t page = 0;
    std::string fate;
    struct Side {
        std::string name;
        uint64_t sent = 0, size = 0;
        std::string state; /* end, open, blank */
    };
    std::vector<Side> sides;
};

std::vector<LedgerSheet> parseLedger(const std::string &text)
{
    std::vector<LedgerSheet> sheets;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line); /* ok <n> sheets */
    while (std::getline(lines, line)) {
        LedgerSheet sheet;
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            const size_t eq = word.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
            if (key == "page") {
                sheet.page = uint32_t(std::stoul(value));
            } else if (key == "fate") {
                sheet.fate = value;
            } else if (key == "front" || key == "back" || key == "stream") {
                LedgerSheet::Side side;
                side.name = key;
                const size_t a = value.find('/'), b = value.find('/', a + 1);
                side.sent = std::stoull(value.substr(0, a));
                side.size = std::stoull(value.substr(a + 1, b - a - 1));
                side.state = value.substr(b + 1);
                sheet.sides.push_back(side);
            }
        }
        sheets.push_back(sheet);
    }
    return sheets;
}

class ScanFaultsTest;

/* What a row does while the job runs, once its second sheet is in the engine. */
using Fault = std::function<void(ScanFaultsTest &)>;
/* A row's own check of the job's sheets and output folder, in place of the check that every
 * scanned sheet was delivered. */
using Check = std::function<void(const std::vector<LedgerSheet> &, const fs::path &folder)>;

struct Row {
    std::string name;
    std::vector<std::string> setup; /* control lines before the job */
    std::vector<std::string> options; /* scanpipe's, beside --out */
    Fault fault; /* empty: none */
    int exitCode;
    const char *errorText; /* in stderr when not empty */
    std::vector<const char *> fates; /* the job's sheets in the ledger; empty: not checked */
    std::string settings = {}; /* a settings document of the row's own, sent with --settings */
    const char *program = "scanpipe"; /* or "scanhalctl", whose options start with --scan */
    Check check = {};
    rlim_t fileSizeLimit = 0; /* bytes a file of the client may grow to; 0: no limit */
};

void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}

std::string sideName(uint32_t page, bool back)
{
    char name[32];
    std::snprintf(name, sizeof name, "page-%03u-%s", page, back ? "back" : "front");
    return name;
}

class ScanFaultsTest : public scanstack::test::InstalledScannerTest<::testing::TestWithParam<Row>>
{
public:
    ScanFaultsTest() : InstalledScannerTest("faults") { }

    scanstack::test::InstalledScanner &road() { return *road_; }
    void simControl(const std::string &line) { control(line); }

    std::vector<LedgerSheet> ledger() const { return parseLedger(road_->simControl("ledger")); }

    /* A control line straight through the simulator's control socket: quicker than a scansim
     * client, so a poll does not miss a page. Empty when the simulator does not answer. */
    std::string simControlNow(const std::string &line) const
    {
        const platform::UniqueFd socket = platform::connectUnixSocket(
            platform::world::runDir() / "sim" / (road_->instance() + ".ctl"), SOCK_STREAM);
        const std::string request = line + "\n";
        if (!socket
            || ::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL)
                != ssize_t(request.size()))
            return {};
        ::shutdown(socket.get(), SHUT_WR);
        std::string answer;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(socket.get(), buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, size_t(n));
        return answer;
    }

    std::vector<LedgerSheet> ledgerNow() const { return parseLedger(simControlNow("ledger")); }

    /* True once an image READ of the page fed last is in the engine, within the time: the
     * client's read of that page has reached the driver. */
    bool waitForReadOfLastPage(std::chrono::seconds timeout = 60s) const
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string log = simControlNow("log");
            const size_t reserve = log.rfind("op=0xE6 ");
            if (reserve != std::string::npos
                && log.find("op=0xA8 type=0x0000 ", reserve) != std::string::npos)
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    /* True once the job's second sheet is in the engine, within the time. */
    bool waitForSecondSheet(std::chrono::seconds timeout = 60s) const
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto sheets = ledgerNow();
            if (sheets.size() >= 2 && sheets[1].fate == "open")
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    /* True once no sheet is open in the engine, within the time: the service has ended the
     * job of a client that went away. */
    bool waitForSheetsSettled(std::chrono::seconds timeout = 60s) const
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto sheets = ledgerNow();
            if (std::none_of(sheets.begin(), sheets.end(),
                             [](const LedgerSheet &sheet) { return sheet.fate == "open"; }))
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    /* True once the scanner is listed, within the time. */
    bool waitListed(std::chrono::seconds timeout = 30s) const
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::vector<platform::device::DeviceEntry> present
                = platform::device::presentDevices();
            const bool found = std::any_of(present.begin(), present.end(), [&](const auto &entry) {
                return platform::device::interfacePath(entry) == road_->symbolicName();
            });
            if (found)
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    void scmControl(const std::vector<std::string> &args) const
    {
        std::vector<std::string> all {"control", road_->serviceName()};
        all.insert(all.end(), args.begin(), args.end());
        const ProgramRun run = runProgram("scmctl", all);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    }

    void signalSimulator(int signal) const { ::kill(road_->simulatorPid(), signal); }

    /* Another client of the same service unlocks the scanner while the job holds it. */
    void foreignUnlock() const
    {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        {
            CLSID inproc {};
            ASSERT_EQ(CLSIDFromString(road_->deviceValue(u"INPROC_CLSID").c_str(), &inproc), S_OK);
            platform::ComPtr<IZBRHAL> hal;
            ASSERT_EQ(CoCreateInstance(inproc, nullptr, CLSCTX_INPROC_SERVER, IID_IZBRHAL,
                                       reinterpret_cast<void **>(&hal)),
                      S_OK);
            const std::u16string bind
                = u"<HAL_CLSID>\r\n\t" + road_->deviceValue(u"HAL_CLSID") + u"\r\n</HAL_CLSID>";
            /* The service may refuse the second client's bind while the job reads. */
            const HRESULT bound = ZBRHALControlCall(hal, 14, &bind);
            EXPECT_TRUE(bound == S_OK || bound == ZBRHAL_RC_BUSY) << bound;
            if (bound == S_OK) {
                LONG status = -1;
                hal->UnlockScanner(&status);
                ZBRHALControlCall(hal, 15, nullptr);
            }
        }
        CoUninitialize();
    }

    /* A frozen engine stays frozen for this long before it is let go (0: it stays). */
    std::chrono::seconds frozenFor {0};
    /* Set by a fault that ends the simulator; the next job needs it back. */
    bool simulatorKilled = false;
    /* Set by a fault that ends the client: what it had not written yet is not its fault. */
    bool clientKilled = false;
    std::optional<std::chrono::steady_clock::time_point> freezeAt;
    std::unique_ptr<ChildProcess> job;

protected:
    void TearDown() override
    {
        if (road_ && road_->simulatorPid() > 0)
            signalSimulator(SIGCONT);
        InstalledScannerTest::TearDown();
    }

    fs::path out(const std::string &name) const { return world_.path() / name; }

    /* Every sheet the ledger calls scanned is in the output, in order, whole, with its
     * engine page's pattern on the right side. */
    void expectScannedSheetsDelivered(const std::vector<LedgerSheet> &sheets,
                                      const fs::path &folder, bool jpeg)
    {
        uint32_t outputPage = 0;
        for (const LedgerSheet &sheet : sheets) {
            if (sheet.fate != "scanned")
                continue;
            ++outputPage;
            for (const LedgerSheet::Side &side : sheet.sides) {
                if (side.name == "stream")
                    continue;
                const bool back = side.name == "back";
                const std::string name = sideName(outputPage, back);
                SCOPED_TRACE("engine page " + std::to_string(sheet.page) + ", " + name);
                const fs::path file = folder / (name + (jpeg ? ".jpg" : ".pnm"));
                /* A blank side is an image a decoder takes, or no file at all. */
                if (side.state == "blank") {
                    if (jpeg && fs::exists(file)) {
                        const ScannedImage blank = scanstack::test::readJpeg(file);
                        EXPECT_GT(blank.height, 0) << file;
                        EXPECT_EQ(blank.warnings, 0) << file;
                    }
                    continue;
                }
                const ScannedImage image
                    = jpeg ? scanstack::test::readJpeg(file) : scanstack::test::readPnm(file);
                ASSERT_GT(image.height, 0) << file;
                EXPECT_LE(scanstack::test::patternDistance(image, sheet.page, back), jpeg ? 12 : 0);
                EXPECT_NE(fileText(folder / (name + ".xml"))
                              .find(back ? "<Side>Back</Side>" : "<Side>Front</Side>"),
                          std::string::npos);
            }
        }
    }

    /* The next job, once the fault is over: one sheet, scanned whole. */
    void expectNextJobScans()
    {
        control("rule clear");
        control("condition clear");
        control("paper off"); /* the sheets the job left in the feeder */
        control("ledger clear");
        control("sheets 1 lines " + std::to_string(kLines));
        const fs::path folder = out("next");
        const ProgramRun next = runProgram("scanpipe", {"--out", folder.string()}, 120s);
        ASSERT_EQ(next.exitCode, 0) << next.out << next.err;
        EXPECT_NE(next.out.find("scanned: 1 pages, 1 sides"), std::string::npos) << next.out;
        const auto sheets = ledger();
        ASSERT_EQ(sheets.size(), 1u) << road_->simControl("ledger");
        EXPECT_EQ(sheets[0].fate, "scanned");
        expectScannedSheetsDelivered(sheets, folder, false);
    }
};

TEST_P(ScanFaultsTest, EveryTakenSheetIsDeliveredOrReportedAndTheNextJobScans)
{
    const Row &row = GetParam();
    ASSERT_EQ(road_->startService(), "");
    for (const std::string &line : row.setup)
        control(line);
    /* Slow reads, so that the fault comes while a page is being read. */
    control("rule 0xA8 0 0 delay 500");

    const fs::path folder = out("job");
    const fs::path log = out("job.log");
    std::vector<std::string> args = row.options;
    if (!row.settings.empty()) {
        const fs::path settings = out("settings.xml");
        std::ofstream(settings) << row.settings;
        args.insert(args.end(), {"--settings", settings.string()});
    }
    args.insert(args.end(), {"--out", folder.string()});
    {
        /* The client's files can't grow past the limit: a full disk, as one user meets it. */
        rlimit unlimited {};
        getrlimit(RLIMIT_FSIZE, &unlimited);
        rlimit limited = unlimited;
        if (row.fileSizeLimit) {
            std::signal(SIGXFSZ, SIG_IGN);
            limited.rlim_cur = row.fileSizeLimit;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        }
        job = std::make_unique<ChildProcess>(row.program, args, log.string());
        setrlimit(RLIMIT_FSIZE, &unlimited);
    }
    if (row.fault) {
        ASSERT_TRUE(waitForSecondSheet()) << road_->simControl("ledger") << fileText(log);
        row.fault(*this);
    }
    const bool frozenForGood = freezeAt && frozenFor.count() == 0;
    const std::optional<int> exit = job->wait(frozenForGood ? 120s : 180s);
    ASSERT_TRUE(exit) << "the job hangs\n" << fileText(log);
    if (frozenForGood) {
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - *freezeAt).count();
        std::printf("frozen engine: the job ended %.1f s after the freeze\n", seconds);
        RecordProperty("seconds_from_freeze_to_error", std::to_string(seconds));
        signalSimulator(SIGCONT);
    }
    const std::string output = fileText(log);
    EXPECT_EQ(*exit, row.exitCode) << output;
    if (*row.errorText) {
        EXPECT_NE(output.find(row.errorText), std::string::npos) << output;
    }

    if (simulatorKilled) {
        road_->restartSimulator();
        ASSERT_TRUE(road_->ready()) << road_->error();
    } else {
        if (clientKilled) {
            EXPECT_TRUE(waitForSheetsSettled()) << road_->simControl("ledger");
        }
        const std::vector<LedgerSheet> sheets = ledger();
        const std::string ledgerText = road_->simControl("ledger");
        std::printf("the job's sheets: %s\nthe client: %s\n", ledgerText.c_str(), output.c_str());
        SCOPED_TRACE(ledgerText);
        if (!row.fates.empty()) {
            ASSERT_EQ(sheets.size(), row.fates.size());
            for (size_t i = 0; i < sheets.size(); ++i)
                EXPECT_EQ(sheets[i].fate, row.fates[i]) << "sheet " << i + 1;
        }
        bool allScanned = true;
        for (const LedgerSheet &sheet : sheets)
            allScanned = allScanned && sheet.fate == "scanned";
        if (!allScanned) {
            EXPECT_NE(*exit, 0) << "a sheet was lost and the job said nothing\n" << output;
        }
        const bool jpeg
            = std::find(row.options.begin(), row.options.end(), "--jpeg") != row.options.end();
        if (row.check)
            row.check(sheets, folder);
        else if (!clientKilled)
            expectScannedSheetsDelivered(sheets, folder, jpeg);
    }
    expectNextJobScans();
}

/* The faults. */

void ownPathArrival(ScanFaultsTest &t)
{
    t.scmControl({"device", "arrival", kImageClass, platform::toUtf8(t.road().symbolicName())});
}

/* Over once the scanner is back (it is gone when the control answers): a job started earlier
 * finds no scanner. */
void unplugAndReplug(ScanFaultsTest &t)
{
    t.simControl("disconnect reconnect 500");
    EXPECT_TRUE(t.waitListed());
}

void killEngine(ScanFaultsTest &t)
{
    t.signalSimulator(SIGKILL);
    t.simulatorKilled = true;
}

void freeze(ScanFaultsTest &t, std::chrono::seconds lasting)
{
    /* In a slow READ, whose time-out outlasts the freeze; a command of 500 ms would time out
     * under a freeze of any length. */
    ASSERT_TRUE(t.waitForReadOfLastPage()) << t.road().simControl("log");
    t.signalSimulator(SIGSTOP);
    t.freezeAt = std::chrono::steady_clock::now();
    t.frozenFor = lasting;
    if (lasting.count() > 0) {
        std::this_thread::sleep_for(lasting);
        t.signalSimulator(SIGCONT);
    }
}

void killClient(ScanFaultsTest &t)
{
    t.job->kill(SIGKILL);
    t.clientKilled = true;
}

/* Killed while its read of the second page is in the driver: the call goes on without it. */
void killClientInItsRead(ScanFaultsTest &t)
{
    ASSERT_TRUE(t.waitForReadOfLastPage()) << t.road().simControl("log");
    killClient(t);
}

void suspendAndResume(ScanFaultsTest &t)
{
    t.scmControl({"power", "4"}); /* suspend */
    t.scmControl({"power", "18"}); /* automatic resume */
}

void lockAndUnlockTheSession(ScanFaultsTest &t)
{
    t.scmControl({"session", "7", "1"});
    t.scmControl({"session", "8", "1"});
}

/* Every side in the folder is whole (400 lines) and no temporary file is left. */
void expectNoPartialSide(const std::vector<LedgerSheet> &, const fs::path &folder)
{
    for (const auto &entry : fs::directory_iterator(folder)) {
        const fs::path &file = entry.path();
        SCOPED_TRACE(file.string());
        EXPECT_NE(file.extension(), ".part");
        if (file.extension() == ".pnm") {
            EXPECT_EQ(scanstack::test::readPnm(file).height, 400);
        }
    }
}

/* Room for the client's raster and metadata buffers (1 + 2 MiB), not for a side of 3 MB. */
constexpr rlim_t kRoomForTheBuffers = 5u << 19;

const std::vector<std::string> kDuplex {"--duplex"};
const std::string kStack = "sheets 3 lines " + std::to_string(kLines);

/* Duplex colour from the feeder, raw, with a feed time-out above the allowed 255 s: the
 * driver takes the settings with the time-out adjusted (0x800C). */
const std::string kAdjustedSettings
    = "<Scanner><DocumentSources><List><Item Name=\"DocumentSource\" ID=\"ADF\" IsSet=\"true\">"
      "<AutoFeed><Timeout><Range><Value>300</Value></Range></Timeout></AutoFeed>"
      "<ImageSources><List>"
      "<Item Name=\"ImageSource\" ID=\"Front1\" IsSet=\"true\"><Streams><List>"
      "<Item Name=\"Stream\" ID=\"Color1\" IsSet=\"true\"><Format><JPEGTransfer><Enum>"
      "<Value IsCurrent=\"true\">Off</Value></Enum></JPEGTransfer></Format></Item>"
      "</List></Streams></Item>"
      "<Item Name=\"ImageSource\" ID=\"Back1\" IsSet=\"true\"><Streams><List>"
      "<Item Name=\"Stream\" ID=\"Color2\" IsSet=\"true\"><Format><JPEGTransfer><Enum>"
      "<Value IsCurrent=\"true\">Off</Value></Enum></JPEGTransfer></Format></Item>"
      "</List></Streams></Item>"
      "</List></ImageSources></Item></List></DocumentSources></Scanner>";
constexpr const char *kAdjustedNote = "note: the scanner adjusted a setting to a value it allows";

std::vector<Row> rows()
{
    std::vector<Row> all = {
        {"jam", {kStack + " jam 2 20"}, kDuplex, {}, 1, "paper jam", {"scanned", "jammed"}},
        {"multifeed",
         {kStack + " multifeed 2 20"},
         kDuplex,
         {},
         1,
         "several pages were fed",
         {"scanned", "dropped"}},
        {"unplug", {kStack}, kDuplex, unplugAndReplug, 1, "", {}},
        {"engine_killed", {kStack}, kDuplex, killEngine, 1, "", {}},
        {"engine_frozen_then_resumed",
         {kStack},
         kDuplex,
         [](ScanFaultsTest &t) { freeze(t, 3s); },
         0,
         "",
         {"scanned", "scanned", "scanned"}},
        {"engine_frozen_for_good",
         {kStack},
         kDuplex,
         [](ScanFaultsTest &t) { freeze(t, 0s); },
         1,
         "",
         {}},
        /* Blocks of 8 colour lines: a side takes 6 READs, and READ 15 is within the second
         * sheet's front. */
        {"short_read",
         {kStack, "rule 0xA8 0 15 short-data 1000"},
         {"--duplex", "--block-size", "65536"},
         {},
         1,
         "(30: Communication Error)",
         {"scanned", "cut"}},
        {"short_read_jpeg",
         {kStack, "rule 0xA8 0 3 short-data 1000"},
         {"--duplex", "--jpeg", "--block-size", "4096"},
         {},
         1,
         "(30: Communication Error)",
         {"cut"}},
        {"raster_block_too_small",
         {kStack},
         {"--duplex", "--block-size", "4096"},
         {},
         1,
         "a block must hold at least",
         {},
         {},
         "scanpipe",
         [](const std::vector<LedgerSheet> &sheets, const fs::path &) {
             EXPECT_TRUE(sheets.empty()) << "a sheet was fed for a job that can't be read";
         }},
        {"full_output_folder",
         {"sheets 3 lines 400"},
         {"--duplex", "--block-size", "65536"},
         {},
         1,
         "File too large",
         {},
         {},
         "scanpipe",
         expectNoPartialSide,
         kRoomForTheBuffers},
        {"cancel_mid_page",
         {kStack},
         kDuplex,
         killClient,
         128 + SIGKILL,
         "",
         {"scanned", "dropped"}},
        /* The page read on stops at its next piece; no later sheet is fed. */
        {"cancel_mid_read",
         {kStack},
         kDuplex,
         killClientInItsRead,
         128 + SIGKILL,
         "",
         {"scanned", "dropped"}},
        {"unlock_mid_job",
         {kStack},
         kDuplex,
         [](ScanFaultsTest &t) { t.foreignUnlock(); },
         0,
         "",
         {"scanned", "scanned", "scanned"}},
        {"own_path_arrival",
         {kStack},
         kDuplex,
         ownPathArrival,
         0,
         "",
         {"scanned", "scanned", "scanned"}},
        {"suspend_and_resume",
         {kStack},
         kDuplex,
         suspendAndResume,
         0,
         "",
         {"scanned", "scanned", "scanned"}},
        {"adjusted_setting",
         {kStack},
         {},
         {},
         0,
         kAdjustedNote,
         {"scanned", "scanned", "scanned"},
         kAdjustedSettings},
        {"adjusted_setting_scanhalctl",
         {kStack},
         {"--scan"},
         {},
         0,
         kAdjustedNote,
         {"scanned", "scanned", "scanned"},
         kAdjustedSettings,
         "scanhalctl"},
        {"session_lock_and_unlock",
         {kStack},
         kDuplex,
         lockAndUnlockTheSession,
         0,
         "",
         {"scanned", "scanned", "scanned"}},
    };
    struct Mode {
        const char *name;
        int mode;
        bool jpeg;
    };
    const Mode modes[] = {{"mode0", 0, false},
                          {"mode3", 3, false},
                          {"mode5", 5, false},
                          {"mode6_jpeg", 6, true},
                          {"mode7", 7, false}};
    for (const Mode &m : modes) {
        std::vector<std::string> options = kDuplex;
        if (m.jpeg)
            options.push_back("--jpeg");
        const std::string duplex = "duplex " + std::to_string(m.mode);
        all.push_back({std::string("blank_back_") + m.name,
                       {duplex, kStack + " blank 2 back"},
                       options,
                       {},
                       0,
                       m.jpeg ? "page 2 back: blank JPEG without an image" : "",
                       {"scanned", "scanned", "scanned"}});
        all.push_back({std::string("unequal_sides_") + m.name,
                       {duplex, "sheets 3 duplex-lines " + std::to_string(kLines) + " 24"},
                       options,
                       {},
                       0,
                       "",
                       {"scanned", "scanned", "scanned"}});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Faults, ScanFaultsTest, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row> &row) { return row.param.name; });

} // namespace
