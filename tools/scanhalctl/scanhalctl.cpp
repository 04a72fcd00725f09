/*
 * scanhalctl: a client of the HAL service of one scanner, in a process of its own as the
 * imaging pipeline is. It creates the scanner's HAL object (the class its device key names),
 * tells the service its process, opens the scanner and runs its steps: the scanner's
 * information, or a scan whose pages come through the client's shared buffers.
 *
 *   scanhalctl [--device-key SUBKEY] STEP...
 *     STEP: --info
 *           --scan [scan options, as scanlldctl's]
 *
 * The first installed scanner with a HAL class is used unless --device-key names one ("0003").
 * Exit 0 when every step succeeded, 1 when one failed, 2 for a bad command line.
 */
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/com/objbase.h"

#include "HALConnection.h"
#include "HALTransport.h"
#include "tools/scanlldctl/ScanCommand.h"
#include "tools/scanlldctl/ScanOptions.h"

namespace {

struct Step {
    bool info = false;
    scanlldctl::ScanRequest scan;
};

struct Options {
    std::string deviceKey;
    std::vector<Step> steps;
};

int usage()
{
    std::fprintf(stderr,
                 "usage: scanhalctl [--device-key SUBKEY] STEP...\n"
                 "  STEP: --info\n"
                 "%s",
                 scanlldctl::kScanOptionsUsage);
    return 2;
}

bool parse(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool used = false;
        if (arg == "--device-key" && value) {
            options.deviceKey = value;
            ++i;
        } else if (arg == "--info") {
            options.steps.push_back({true, {}});
        } else if (arg == "--scan") {
            options.steps.push_back({});
        } else if (!options.steps.empty() && !options.steps.back().info
                   && scanlldctl::parseScanOption(arg, value, options.steps.back().scan, used)) {
            i += used ? 1 : 0;
        } else {
            std::fprintf(stderr, "scanhalctl: unexpected %s\n", arg.c_str());
            return false;
        }
    }
    return !options.steps.empty();
}

bool runStep(const scanhalctl::HALConnection &hal, const Step &step)
{
    if (step.info) {
        const scanhalctl::HalAnswer info = hal.control(ZBRHAL_CC_INFO);
        if (info.hr != S_OK) {
            std::fprintf(stderr, "scanhalctl: the information answered %s\n",
                         scanhalctl::resultText(info.hr).c_str());
            return false;
        }
        std::printf("%s\n", info.text.c_str());
        return true;
    }
    std::string error;
    auto transport = scanhalctl::HALTransport::create(hal, step.scan.blockSize, &error);
    if (!transport) {
        std::fprintf(stderr, "scanhalctl: %s\n", error.c_str());
        return false;
    }
    return scanlldctl::runScan(*transport, step.scan) == 0;
}

int runSteps(const Options &options)
{
    std::string error;
    auto hal = scanhalctl::HALConnection::connect(options.deviceKey, &error);
    if (!hal) {
        std::fprintf(stderr, "scanhalctl: %s\n", error.c_str());
        return 1;
    }
    const scanhalctl::HalAnswer identified
        = hal->control(ZBRHAL_CC_SET_PROCESS_ID, nullptr, static_cast<ULONG>(getpid()));
    const scanhalctl::HalAnswer opened = hal->control(ZBRHAL_CC_OPEN);
    if (identified.hr != S_OK || opened.hr != S_OK) {
        const HRESULT hr = identified.hr != S_OK ? identified.hr : opened.hr;
        std::fprintf(stderr, "scanhalctl: the service can't open the scanner (%s)%s\n",
                     scanhalctl::resultText(hr).c_str(),
                     hr == ZBRHAL_RC_BUSY ? ": another client is reading from it" : "");
        return 1;
    }
    bool ok = true;
    for (const Step &step : options.steps) {
        if (!runStep(*hal, step)) {
            ok = false;
            break;
        }
    }
    if (hal->control(ZBRHAL_CC_CLOSE).hr != S_OK)
        ok = false;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse(argc, argv, options))
        return usage();
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        std::fprintf(stderr, "scanhalctl: COM does not start\n");
        return 1;
    }
    const int status = runSteps(options);
    CoUninitialize();
    return status;
}
