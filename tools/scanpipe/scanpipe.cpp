/*
 * scanpipe: the imaging pipeline's scan of one job, as a person runs it. It creates the
 * scanner's in-process HAL through COM, binds the installed scanner (code 14 with the HAL
 * class of its device key), locks it, configures the job, and calls Produce page after page
 * until the job ends, writing every side as it ends, as scanlldctl does (page-NNN-front.pnm
 * or .jpg, with its metadata in a .xml beside it), with a line per side and a summary.
 *
 *   scanpipe [--device-key SUBKEY] [--wait SECONDS] [--source feeder|flatbed] [--duplex]
 *            [--resolution DPI] [--mode lineart|gray|color] [--jpeg] [--settings FILE]
 *            [--out FOLDER] [--block-size BYTES]
 *
 * The first installed scanner with a HAL class is used unless --device-key names one. A
 * scanner in use by another client is waited for, --wait seconds at most (default 60).
 * Exit 0 when the whole job was written, 1 when it failed (one line on stderr saying what to
 * do), 2 for a bad command line.
 */
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/com/objbase.h"

#include "BusyWait.h"
#include "InProcessHAL.h"
#include "PipelineTransport.h"
#include "tools/scanlldctl/ScanCommand.h"
#include "tools/scanlldctl/ScanOptions.h"

namespace {

constexpr const char *kProgram = "scanpipe";

struct Options {
    std::string deviceKey;
    std::chrono::seconds wait {60};
    scanlldctl::ScanRequest scan;
};

int usage()
{
    /* The scan's options as the other tools list them, without their step word: the scan is
     * scanpipe's only step. */
    std::string options = scanlldctl::kScanOptionsUsage;
    options.replace(options.find("--scan"), 6, "      ");
    std::fprintf(stderr,
                 "usage: scanpipe [--device-key SUBKEY] [--wait SECONDS] [scan options]\n"
                 "  scan options:\n"
                 "%s",
                 options.c_str());
    return 2;
}

/* --device-key and --wait, which take a value; false for anything else or a bad value. */
bool parseClientOption(const std::string &arg, const char *value, Options &options)
{
    if (!value)
        return false;
    if (arg == "--device-key") {
        options.deviceKey = value;
        return true;
    }
    const auto seconds = scanlldctl::parseNumber(value);
    if (arg != "--wait" || !seconds || *seconds > 24 * 3600)
        return false;
    options.wait = std::chrono::seconds(*seconds);
    return true;
}

bool parse(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool used = true;
        if (!parseClientOption(arg, value, options)
            && (arg == "--scan" || !scanlldctl::parseScanOption(arg, value, options.scan, used))) {
            std::fprintf(stderr, "%s: unexpected %s\n", kProgram, arg.c_str());
            return false;
        }
        i += used ? 1 : 0;
    }
    return true;
}

int scan(const Options &options)
{
    scanpipe::BusyWait wait(options.wait, kProgram);
    std::string error;
    auto hal = scanpipe::bindInProcessHAL(options.deviceKey, wait, &error);
    if (!hal) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return 1;
    }
    int status = 1;
    if (auto transport
        = scanpipe::PipelineTransport::create(*hal, options.scan.blockSize, wait, &error)) {
        status = scanlldctl::runScan(*transport, options.scan);
    } else {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    }
    hal->control(ZBRHAL_CC_CLOSE);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse(argc, argv, options))
        return usage();
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        std::fprintf(stderr, "%s: COM does not start\n", kProgram);
        return 1;
    }
    const int status = scan(options);
    CoUninitialize();
    return status;
}
