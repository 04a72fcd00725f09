/*
 * scanlldctl: a small client of the driver library. It loads scanlld.dll by name, binds
 * Control and Read as the HAL does, and runs control codes and scans on one scanner.
 *
 *   scanlldctl --list
 *   scanlldctl [--device INDEX|PATH] STEP...
 *     STEP: --info
 *           --code NAME|NUMBER [--in FILE | --in-text TEXT] [--buffer-in U32] [--out-size N]
 *           --scan [--source feeder|flatbed] [--duplex] [--resolution DPI]
 *                  [--mode lineart|gray|color] [--jpeg] [--settings FILE] [--out FOLDER]
 *                  [--block-size BYTES]
 *
 * With steps it opens the scanner (the first listed one by default), runs the steps in order
 * and closes it. A string result is printed on stdout as it comes, a buffer result as hex
 * bytes (and as a number when it has 4 bytes). A failed step prints the code and its result
 * document on stderr and ends the run (the scanner is still closed). Exit 0 when every call
 * succeeded, 1 when one failed, 2 for a bad command line or a library that can't be loaded.
 *
 * Decisions:
 * - While no HAL service runs, the client stands in for it and creates the scanner's present
 *   event (manual reset, signalled) for the length of its run; an event that already exists
 *   is left as it is.
 * - Lock waits are the caller's: LLD_CC_LOCK_SCANNER needs --buffer-in with the wait in ms.
 * - --out-size gives a code with a buffer out that many bytes (default 4).
 * - --scan defaults to one colour side from the feeder at 300 dpi, raw, into the current
 *   folder; --settings sends a settings document as it stands instead of those choices.
 */
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/oleaut/bstr.h"
#include "platform/text/utf.h"

#include "interfaces/lld/LLDControlCodes.h"
#include "interfaces/lld/LLDPresentEvent.h"
#include "interfaces/lld/scanlld.h"

#include "LLDClient.h"
#include "LLDTransport.h"
#include "ScanCommand.h"
#include "ScanOptions.h"
#include "scanlld/lld/LLDControlCodeNames.h"

using scanlldctl::ControlCall;
using scanlldctl::LLDClient;
using scanlldctl::parseNumber;
using scanlldctl::parseScanOption;
using scanlldctl::ScanRequest;

namespace {

/* One control code to run on the open scanner, or a scan. */
struct Step {
    ControlCall call;
    std::string label;
    std::optional<ScanRequest> scan {};
};

struct Options {
    bool list = false;
    std::string device = "0";
    std::vector<Step> steps;
};

int usage()
{
    std::fprintf(stderr,
                 "usage: scanlldctl --list\n"
                 "       scanlldctl [--device INDEX|PATH] STEP...\n"
                 "  STEP: --info\n"
                 "        --code NAME|NUMBER [--in FILE | --in-text TEXT] [--buffer-in U32]\n"
                 "               [--out-size N]\n"
                 "%s",
                 scanlldctl::kScanOptionsUsage);
    return 2;
}

std::optional<Step> codeStep(const std::string &text)
{
    if (const std::optional<DWORD> code = LLDControlCodeFromName(text))
        return Step {{*code}, text};
    const auto value = parseNumber(text);
    if (!value || *value > 0xFFFFFFFFull)
        return std::nullopt;
    return Step {{static_cast<DWORD>(*value)}, text};
}

std::optional<std::u16string> readTextFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    return platform::toUtf16(bytes);
}

/* Parses the command line; false for a bad one (already reported). */
bool parse(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--list") {
            options.list = true;
        } else if (arg == "--device" && hasValue) {
            options.device = argv[++i];
        } else if (arg == "--info") {
            options.steps.push_back({{LLD_CC_INFO}, "LLD_CC_INFO"});
        } else if (arg == "--scan") {
            options.steps.push_back({{}, "scan", ScanRequest {}});
        } else if (arg == "--code" && hasValue) {
            auto step = codeStep(argv[++i]);
            if (!step) {
                std::fprintf(stderr, "scanlldctl: unknown control code %s\n", argv[i]);
                return false;
            }
            options.steps.push_back(*step);
        } else if (!options.steps.empty() && options.steps.back().scan) {
            bool used = false;
            if (!parseScanOption(arg, hasValue ? argv[i + 1] : nullptr, *options.steps.back().scan,
                                 used)) {
                std::fprintf(stderr, "scanlldctl: unexpected %s\n", arg.c_str());
                return false;
            }
            i += used ? 1 : 0;
        } else if (options.steps.empty() || !hasValue) {
            std::fprintf(stderr, "scanlldctl: unexpected %s\n", arg.c_str());
            return false;
        } else if (arg == "--in") {
            options.steps.back().call.in = readTextFile(argv[++i]);
            if (!options.steps.back().call.in) {
                std::fprintf(stderr, "scanlldctl: can't read %s\n", argv[i]);
                return false;
            }
        } else if (arg == "--in-text") {
            options.steps.back().call.in = platform::toUtf16(argv[++i]);
        } else if (arg == "--buffer-in") {
            const auto value = parseNumber(argv[++i]);
            if (!value || *value > 0xFFFFFFFFull)
                return false;
            options.steps.back().call.bufferIn = static_cast<uint32_t>(*value);
        } else if (arg == "--out-size") {
            const auto value = parseNumber(argv[++i]);
            if (!value || *value == 0 || *value > 1u << 20)
                return false;
            options.steps.back().call.outSize = static_cast<SIZE_T>(*value);
        } else {
            std::fprintf(stderr, "scanlldctl: unexpected %s\n", arg.c_str());
            return false;
        }
    }
    return options.list || !options.steps.empty();
}

/* One call; prints its string result, and on failure its result document. */
bool run(const LLDClient &client, PVOID handle, const Step &step,
         std::vector<uint8_t> *pOutBytes = nullptr)
{
    const scanlldctl::ControlResult result = client.call(handle, step.call);
    if (!result.ok) {
        std::fprintf(stderr, "scanlldctl: %s failed\n", step.label.c_str());
        if (!result.document.empty())
            std::fprintf(stderr, "%s\n", result.document.c_str());
        return false;
    }
    if (!result.text.empty())
        std::printf("%s\n", result.text.c_str());
    if (pOutBytes) {
        *pOutBytes = result.out;
    } else if ((step.call.code & LLD_CC_FLAG_BUFFER_OUT) != 0) {
        for (uint8_t byte : result.out)
            std::printf("%02X ", byte);
        if (result.out.size() == 4) {
            uint32_t value = 0;
            std::memcpy(&value, result.out.data(), 4);
            std::printf("= %u", value);
        }
        std::printf("\n");
    }
    return true;
}

/* The device paths of a DeviceList document, in order. */
std::vector<std::u16string> listedPaths(const std::u16string &list)
{
    std::vector<std::u16string> paths;
    const std::u16string open = u"<![CDATA[";
    for (size_t at = list.find(open); at != std::u16string::npos; at = list.find(open, at)) {
        at += open.size();
        const size_t end = list.find(u"]]>", at);
        if (end == std::u16string::npos)
            break;
        paths.push_back(list.substr(at, end - at));
        at = end;
    }
    return paths;
}

std::optional<std::u16string> resolveDevice(const LLDClient &client, const std::string &device)
{
    const auto index = parseNumber(device);
    if (!index)
        return platform::toUtf16(device);
    const scanlldctl::ControlResult list = client.call(nullptr, {LLD_CC_GET_SCANNERS});
    if (!list.ok)
        return std::nullopt;
    const std::vector<std::u16string> paths = listedPaths(platform::toUtf16(list.text));
    if (*index >= paths.size())
        return std::nullopt;
    return paths[*index];
}

bool runScanStep(const LLDClient &client, PVOID handle, const ScanRequest &request)
{
    scanlldctl::LLDTransport transport(client, handle, request.blockSize);
    return scanlldctl::runScan(transport, request) == 0;
}

int runSteps(const LLDClient &client, const Options &options)
{
    const auto path = resolveDevice(client, options.device);
    if (!path) {
        std::fprintf(stderr, "scanlldctl: no scanner %s\n", options.device.c_str());
        return 1;
    }
    const std::u16string eventName = GetPresentEventName(*path);
    platform::UniqueKernelHandle present;
    if (!eventName.empty())
        present.reset(CreateEventW(nullptr, TRUE, TRUE, eventName.c_str()));

    Step open {{LLD_CC_OPEN, *path, {}, sizeof(ULONGLONG)},
               "LLD_CC_OPEN of " + platform::toUtf8(*path)};
    std::vector<uint8_t> handleBytes;
    if (!run(client, nullptr, open, &handleBytes) || handleBytes.size() != sizeof(ULONGLONG))
        return 1;
    ULONGLONG value = 0;
    std::memcpy(&value, handleBytes.data(), sizeof value);
    PVOID handle = reinterpret_cast<PVOID>(static_cast<uintptr_t>(value));

    bool ok = true;
    for (const Step &step : options.steps) {
        const bool done
            = step.scan ? runScanStep(client, handle, *step.scan) : run(client, handle, step);
        if (!done) {
            ok = false;
            break;
        }
    }
    if (!run(client, handle, {{LLD_CC_CLOSE}, "LLD_CC_CLOSE"}))
        ok = false;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse(argc, argv, options))
        return usage();

    LLDClient client;
    if (!client.load()) {
        std::fprintf(stderr, "scanlldctl: can't load scanlld.dll\n");
        return 2;
    }

    if (options.list && !run(client, nullptr, {{LLD_CC_GET_SCANNERS}, "LLD_CC_GET_SCANNERS"}))
        return 1;
    if (options.steps.empty())
        return 0;
    return runSteps(client, options);
}
