/*
 * The --scan step.
 */
#include "ScanCommand.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/text/utf.h"

#include "interfaces/lld/LLDControlCodes.h"

#include "BlockReader.h"
#include "ScanSettings.h"
#include "SideAssembler.h"

namespace scanlldctl {

namespace {

constexpr uint32_t kLockWaitMs = 1000;
constexpr DWORD kValueAdjusted = 0x800C;

struct Totals {
    unsigned sides = 0;
    uint64_t bytes = 0;
};

bool writeFile(const std::filesystem::path &path, const void *data, size_t size)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(file.flush());
}

const char *modeName(const ResultInfo &info)
{
    switch (info.bitsPerPixel) {
    case 1:
        return "line art";
    case 8:
        return "gray";
    default:
        return "colour";
    }
}

std::string lowered(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

/* Writes one finished side and prints its line. */
class SideWriter
{
public:
    explicit SideWriter(std::filesystem::path folder) : folder_(std::move(folder)) { }

    bool write(unsigned page, const SideImage &side)
    {
        char base[32];
        std::snprintf(base, sizeof base, "page-%03u-%s", page, lowered(side.side).c_str());
        std::filesystem::path image = folder_ / base;
        std::string shape;
        if (side.last.jpeg) {
            image += ".jpg";
            shape = "JPEG " + std::to_string(side.last.width) + " x "
                + std::to_string(side.last.length);
            const std::vector<uint8_t> file = jpegFile(side);
            if (!writeFile(image, file.data(), file.size()))
                return failed(image);
        } else {
            std::string error;
            const auto layout = pnmLayout(side, &error);
            if (!layout) {
                std::fprintf(stderr, "scanlldctl: page %u %s: %s\n", page, base, error.c_str());
                return false;
            }
            image += ".pnm";
            shape = std::to_string(layout->width) + " x " + std::to_string(layout->height) + " "
                + modeName(side.last);
            const std::vector<uint8_t> file = pnmFile(side, *layout);
            if (!writeFile(image, file.data(), file.size()))
                return failed(image);
        }
        std::filesystem::path metadata = folder_ / base;
        metadata += ".xml";
        const std::string documents = metadataFile(side);
        if (!writeFile(metadata, documents.data(), documents.size()))
            return failed(metadata);
        ++totals.sides;
        totals.bytes += side.data.size();
        std::printf("page %u %s: %s, %zu bytes -> %s\n", page, lowered(side.side).c_str(),
                    shape.c_str(), side.data.size(), image.string().c_str());
        std::fflush(stdout);
        return true;
    }

    Totals totals;

private:
    static bool failed(const std::filesystem::path &path)
    {
        std::fprintf(stderr, "scanlldctl: can't write %s\n", path.string().c_str());
        return false;
    }

    std::filesystem::path folder_;
};

std::optional<std::string> readFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

/* The settings document to send, or nothing (reported). */
std::optional<std::string> settingsFor(const LLDClient &client, PVOID handle,
                                       const ScanRequest &request)
{
    if (request.settingsFile) {
        auto text = readFile(*request.settingsFile);
        if (!text)
            std::fprintf(stderr, "scanlldctl: can't read %s\n", request.settingsFile->c_str());
        return text;
    }
    const ControlResult supported = client.call(handle, {LLD_CC_GET_SUPPORTED});
    if (!supported.ok) {
        std::fprintf(
            stderr, "scanlldctl: %s\n",
            scanFailureLine(resultCode(supported.document), resultDescription(supported.document))
                .c_str());
        return std::nullopt;
    }
    std::string error;
    auto document = scanSettingsDocument(supported.text, request, &error);
    if (!document)
        std::fprintf(stderr, "scanlldctl: can't scan so: %s\n", error.c_str());
    return document;
}

bool applySettings(const LLDClient &client, PVOID handle, const ScanRequest &request)
{
    const auto document = settingsFor(client, handle, request);
    if (!document)
        return false;
    const ControlResult set
        = client.call(handle, {LLD_CC_SET_CURRENT, platform::toUtf16(*document)});
    const DWORD code = resultCode(set.document);
    if (set.ok)
        return true;
    if (code == kValueAdjusted) {
        std::printf("note: the scanner adjusted a setting to a value it allows\n");
        return true;
    }
    std::fprintf(stderr, "scanlldctl: the scanner refused the settings: %s (%u)\n",
                 resultDescription(set.document).c_str(), code);
    return false;
}

/* Reads the job to its end; false when it failed (reported). */
bool readJob(const LLDClient &client, PVOID handle, const ScanRequest &request, SideWriter &writer,
             unsigned &pages)
{
    BlockReader reader(client.read, handle, request.blockSize);
    SideAssembler assembler(
        [&writer](unsigned page, const SideImage &side) { return writer.write(page, side); });
    Piece piece;
    ReadFailure failure;
    do {
        if (!reader.next(piece, failure)) {
            pages = assembler.pages();
            std::fprintf(stderr, "scanlldctl: %s\n",
                         scanFailureLine(failure.code, failure.description).c_str());
            return false;
        }
        if (!assembler.add(piece))
            return false;
    } while (piece.boundary != kBoundaryJob);
    pages = assembler.pages();
    return true;
}

} // namespace

std::string scanFailureLine(DWORD code, const std::string &description)
{
    struct Hint {
        DWORD code;
        const char *text;
    };
    static constexpr Hint hints[] = {
        {0x8000, "cannot connect to the scanner: check that it is plugged in and on"},
        {0x8008, "the scanner is in use by another program: close it or wait, then scan again"},
        {2, "paper jam: clear the paper path, reload the pages and scan again"},
        {8, "paper jam: clear the paper path, reload the pages and scan again"},
        {7, "the feeder is empty: load the pages and scan again"},
        {69, "the feeder ran empty after a multifeed: reload the pages and scan again"},
        {4, "the feeder cover is open: close it and scan again"},
        {10, "several pages were fed at once: reload the pages and scan again"},
    };
    std::string line = "scan failed";
    for (const Hint &hint : hints) {
        if (hint.code == code)
            line = hint.text;
    }
    line += " (" + std::to_string(code);
    if (!description.empty())
        line += ": " + description;
    return line + ")";
}

int runScan(const LLDClient &client, PVOID handle, const ScanRequest &request)
{
    std::error_code made;
    std::filesystem::create_directories(request.outputFolder, made);
    if (made) {
        std::fprintf(stderr, "scanlldctl: can't make the folder %s\n",
                     request.outputFolder.c_str());
        return 1;
    }
    const ControlResult lock = client.call(handle, {LLD_CC_LOCK_SCANNER, {}, kLockWaitMs});
    if (!lock.ok) {
        std::fprintf(
            stderr, "scanlldctl: %s\n",
            scanFailureLine(resultCode(lock.document), resultDescription(lock.document)).c_str());
        return 1;
    }
    if (!applySettings(client, handle, request)) {
        client.call(handle, {LLD_CC_UNLOCK_SCANNER});
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    SideWriter writer(request.outputFolder);
    unsigned pages = 0;
    const bool ok = readJob(client, handle, request, writer, pages);
    const double seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    client.call(handle, {LLD_CC_UNLOCK_SCANNER});
    std::printf("%s: %u pages, %u sides, %llu bytes in %.2f s (%.1f MiB/s) in %s\n",
                ok ? "scanned" : "stopped", pages, writer.totals.sides,
                static_cast<unsigned long long>(writer.totals.bytes), seconds,
                seconds > 0 ? static_cast<double>(writer.totals.bytes) / seconds / (1 << 20) : 0.0,
                request.outputFolder.c_str());
    return ok ? 0 : 1;
}

} // namespace scanlldctl
