/*
 * scanlldctl: a small client of the driver library. It loads scanlld.dll by name, binds
 * Control and Read as the HAL does, and runs control codes on one scanner.
 *
 *   scanlldctl --list
 *   scanlldctl [--device INDEX|PATH] STEP...
 *     STEP: --info
 *           --code NAME|NUMBER [--in FILE | --in-text TEXT] [--buffer-in U32] [--out-size N]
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
#include "platform/module/library.h"
#include "platform/oleaut/bstr.h"
#include "platform/text/utf.h"

#include "scanlld/api/LLDPresentEvent.h"
#include "scanlld/api/scanlld.h"
#include "scanlld/lld/LLDControlCodeNames.h"
#include "scanlld/lld/LLDControlCodes.h"

namespace {

/* One control code to run on the open scanner. */
struct Step {
    DWORD code = 0;
    std::string label;
    std::optional<std::u16string> in {};
    std::optional<uint32_t> bufferIn {};
    SIZE_T outSize = 4;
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
                 "               [--out-size N]\n");
    return 2;
}

std::optional<unsigned long long> parseNumber(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0')
        return std::nullopt;
    return value;
}

std::optional<Step> codeStep(const std::string &text)
{
    if (const std::optional<DWORD> code = LLDControlCodeFromName(text))
        return Step {*code, text};
    const auto value = parseNumber(text);
    if (!value || *value > 0xFFFFFFFFull)
        return std::nullopt;
    return Step {static_cast<DWORD>(*value), text};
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
            options.steps.push_back({LLD_CC_INFO, "LLD_CC_INFO"});
        } else if (arg == "--code" && hasValue) {
            auto step = codeStep(argv[++i]);
            if (!step) {
                std::fprintf(stderr, "scanlldctl: unknown control code %s\n", argv[i]);
                return false;
            }
            options.steps.push_back(*step);
        } else if (options.steps.empty() || !hasValue) {
            std::fprintf(stderr, "scanlldctl: unexpected %s\n", arg.c_str());
            return false;
        } else if (arg == "--in") {
            options.steps.back().in = readTextFile(argv[++i]);
            if (!options.steps.back().in) {
                std::fprintf(stderr, "scanlldctl: can't read %s\n", argv[i]);
                return false;
            }
        } else if (arg == "--in-text") {
            options.steps.back().in = platform::toUtf16(argv[++i]);
        } else if (arg == "--buffer-in") {
            const auto value = parseNumber(argv[++i]);
            if (!value || *value > 0xFFFFFFFFull)
                return false;
            options.steps.back().bufferIn = static_cast<uint32_t>(*value);
        } else if (arg == "--out-size") {
            const auto value = parseNumber(argv[++i]);
            if (!value || *value == 0 || *value > 1u << 20)
                return false;
            options.steps.back().outSize = static_cast<SIZE_T>(*value);
        } else {
            std::fprintf(stderr, "scanlldctl: unexpected %s\n", arg.c_str());
            return false;
        }
    }
    return options.list || !options.steps.empty();
}

std::string takeText(BSTR text)
{
    std::string narrow = text ? platform::toUtf8(std::u16string(text, SysStringLen(text))) : "";
    SysFreeString(text);
    return narrow;
}

/* The bound library. */
struct Driver {
    LLDControlProc control = nullptr;

    /* One call; prints its string result, and on failure its result document. */
    bool run(PVOID handle, const Step &step, std::vector<uint8_t> *pOutBytes = nullptr) const
    {
        platform::UniqueBstr in;
        if (step.in)
            in.reset(SysAllocStringLen(step.in->data(), static_cast<UINT>(step.in->size())));
        uint32_t bufferIn = step.bufferIn.value_or(0);
        std::vector<uint8_t> out(step.outSize, 0);
        SIZE_T size = out.size();
        BSTR text = nullptr;
        BSTR error = nullptr;
        const bool wantsOut = (step.code & LLD_CC_FLAG_BUFFER_OUT) != 0;
        const BOOL ok
            = control(handle, step.code, in.get(), &text, step.bufferIn ? &bufferIn : nullptr,
                      step.bufferIn ? sizeof bufferIn : 0, wantsOut ? out.data() : nullptr,
                      wantsOut ? &size : nullptr, &error);
        const std::string result = takeText(text);
        const std::string document = takeText(error);
        if (!ok) {
            std::fprintf(stderr, "scanlldctl: %s failed\n", step.label.c_str());
            if (!document.empty())
                std::fprintf(stderr, "%s\n", document.c_str());
            return false;
        }
        if (!result.empty())
            std::printf("%s\n", result.c_str());
        out.resize(std::min(size, out.size()));
        if (pOutBytes) {
            *pOutBytes = out;
        } else if (wantsOut) {
            for (uint8_t byte : out)
                std::printf("%02X ", byte);
            if (out.size() == 4) {
                uint32_t value = 0;
                std::memcpy(&value, out.data(), 4);
                std::printf("= %u", value);
            }
            std::printf("\n");
        }
        return true;
    }
};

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

std::optional<std::u16string> resolveDevice(const Driver &driver, const std::string &device)
{
    const auto index = parseNumber(device);
    if (!index)
        return platform::toUtf16(device);
    BSTR list = nullptr;
    BSTR error = nullptr;
    if (!driver.control(nullptr, LLD_CC_GET_SCANNERS, nullptr, &list, nullptr, 0, nullptr, nullptr,
                        &error)) {
        SysFreeString(error);
        return std::nullopt;
    }
    const std::vector<std::u16string> paths = listedPaths(std::u16string(list ? list : u""));
    SysFreeString(list);
    if (*index >= paths.size())
        return std::nullopt;
    return paths[*index];
}

int runSteps(const Driver &driver, const Options &options)
{
    const auto path = resolveDevice(driver, options.device);
    if (!path) {
        std::fprintf(stderr, "scanlldctl: no scanner %s\n", options.device.c_str());
        return 1;
    }
    const std::u16string eventName = GetPresentEventName(*path);
    platform::UniqueKernelHandle present;
    if (!eventName.empty())
        present.reset(CreateEventW(nullptr, TRUE, TRUE, eventName.c_str()));

    Step open {LLD_CC_OPEN, "LLD_CC_OPEN of " + platform::toUtf8(*path), *path};
    open.outSize = sizeof(ULONGLONG);
    std::vector<uint8_t> handleBytes;
    if (!driver.run(nullptr, open, &handleBytes) || handleBytes.size() != sizeof(ULONGLONG))
        return 1;
    ULONGLONG value = 0;
    std::memcpy(&value, handleBytes.data(), sizeof value);
    PVOID handle = reinterpret_cast<PVOID>(static_cast<uintptr_t>(value));

    bool ok = true;
    for (const Step &step : options.steps) {
        if (!driver.run(handle, step)) {
            ok = false;
            break;
        }
    }
    if (!driver.run(handle, {LLD_CC_CLOSE, "LLD_CC_CLOSE"}))
        ok = false;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse(argc, argv, options))
        return usage();

    HMODULE module = LoadLibraryW(kLLDLibraryName);
    Driver driver;
    if (module)
        driver.control
            = reinterpret_cast<LLDControlProc>(GetProcAddress(module, kLLDControlExport));
    if (!driver.control || !GetProcAddress(module, kLLDReadExport)) {
        std::fprintf(stderr, "scanlldctl: can't load scanlld.dll\n");
        return 2;
    }

    if (options.list && !driver.run(nullptr, {LLD_CC_GET_SCANNERS, "LLD_CC_GET_SCANNERS"}))
        return 1;
    if (options.steps.empty())
        return 0;
    return runSteps(driver, options);
}
