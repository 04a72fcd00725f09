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

#include "LeastBlock.h"
#include "ScanSettings.h"
#include "SideAssembler.h"
#include "WholeFile.h"

namespace scanlldctl {

namespace {

// Sides written and image bytes received, for the closing summary.
struct Totals {
    unsigned sides = 0;
    uint64_t bytes = 0;
};

const char *modeName(const ResultInfo &info)
{
    // Chosen by bits per pixel alone: any other value, the default -1 too, prints "colour".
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
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

/* Writes one finished side and prints its line. */
class SideWriter
{
public:
    SideWriter(std::filesystem::path folder, const char *program)
        : folder_(std::move(folder)), program_(program)
    {
    }

    bool write(unsigned page, const SideImage &side)
    {
        char base[32];
        // Page 3, side Front gives "page-003-front"; a longer result is cut to the 32-byte buffer.
        std::snprintf(base, sizeof base, "page-%03u-%s", page, lowered(side.side).c_str());
        std::filesystem::path image = folder_ / base;
        const bool blank = markedBlank(side);
        std::string shape = blank ? "blank " : "";
        // A JPEG side without a scan, or a blank one of length 0, gets no image file, but its
        // documents are still written and it is counted.
        if (side.last.jpeg && (!jpegHasScan(side) || (blank && side.last.length == 0))) {
            /* A header without lines is no image: nothing to write but the side's documents. */
            image.clear();
            shape += "JPEG without an image";
        } else if (side.last.jpeg) {
            image += ".jpg";
            shape += "JPEG " + std::to_string(side.last.width) + " x "
                + std::to_string(side.last.length);
            const std::vector<uint8_t> file = jpegFile(side);
            if (!write(image, file.data(), file.size()))
                return false;
        } else {
            std::string error;
            const auto layout = pnmLayout(side, &error);
            // A side whose layout can't be worked out is reported and its false goes back through
            // the assembler to stop the job.
            if (!layout) {
                std::fprintf(stderr, "%s: page %u %s: %s\n", program_, page, base, error.c_str());
                return false;
            }
            image += ".pnm";
            shape += std::to_string(layout->width) + " x " + std::to_string(layout->height) + " "
                + modeName(side.last);
            const std::vector<uint8_t> file = pnmFile(side, *layout);
            if (!write(image, file.data(), file.size()))
                return false;
        }
        // Every written side gets its metadata documents beside the image, under the same base
        // name.
        std::filesystem::path metadata = folder_ / base;
        metadata += ".xml";
        const std::string documents = metadataFile(side);
        if (!write(metadata, documents.data(), documents.size()))
            return false;
        // Totals grow only once every file of the side is written.
        ++totals.sides;
        // The bytes counted are the side's received data, not the size of the files.
        totals.bytes += side.data.size();
        std::printf("page %u %s: %s, %zu bytes -> %s\n", page, lowered(side.side).c_str(),
                    shape.c_str(), side.data.size(),
                    image.empty() ? "not written" : image.string().c_str());
        // Flushed so each side's line shows as it is written.
        std::fflush(stdout);
        return true;
    }

    Totals totals;

private:
    bool write(const std::filesystem::path &path, const void *data, size_t size) const
    {
        // writeWholeFile gives a reason on failure and nothing on success.
        const auto reason = writeWholeFile(path, data, size);
        if (reason)
            std::fprintf(stderr, "%s: can't write %s: %s\n", program_, path.string().c_str(),
                         reason->c_str());
        return !reason;
    }

    std::filesystem::path folder_;
    const char *program_;
};

void report(const ScanTransport &transport, const ReadFailure &failure)
{
    std::fprintf(stderr, "%s: %s\n", transport.program(),
                 scanFailureLine(failure.code, failure.description).c_str());
}

std::optional<std::string> readFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    // The whole file is read as bytes; nothing comes back only when it can't be opened.
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

/* The settings document to send, or nothing (reported). */
std::optional<std::string> settingsFor(ScanTransport &transport, const ScanRequest &request)
{
    // A settings file is sent as it stands, without asking for the supported settings.
    if (request.settingsFile) {
        auto text = readFile(*request.settingsFile);
        if (!text)
            std::fprintf(stderr, "%s: can't read %s\n", transport.program(),
                         request.settingsFile->c_str());
        return text;
    }
    std::string supported;
    ReadFailure failure;
    if (!transport.supportedSettings(supported, failure)) {
        report(transport, failure);
        return std::nullopt;
    }
    std::string error;
    // Otherwise the document is built from the supported settings and the request.
    auto document = scanSettingsDocument(supported, request, &error);
    if (!document)
        std::fprintf(stderr, "%s: can't scan so: %s\n", transport.program(), error.c_str());
    return document;
}

bool applySettings(ScanTransport &transport, const ScanRequest &request)
{
    const auto document = settingsFor(transport, request);
    if (!document)
        return false;
    bool adjusted = false;
    ReadFailure failure;
    // An adjusted setting counts as accepted; only a note is printed.
    if (!transport.setSettings(*document, &adjusted, failure)) {
        std::fprintf(stderr, "%s: the scanner refused the settings: %s (%u)\n", transport.program(),
                     failure.description.c_str(), failure.code);
        return false;
    }
    if (adjusted)
        std::printf("note: the scanner adjusted a setting to a value it allows\n");
    return true;
}

/* False (reported) when a block can't take one line of the job: the driver would refuse it
 * only once the first sheet is fed. */
bool blockHoldsALine(ScanTransport &transport, const ScanRequest &request)
{
    std::string current;
    ReadFailure failure;
    if (!transport.currentSettings(current, failure)) {
        report(transport, failure);
        return false;
    }
    // The least block is read from the settings the scanner now holds, which is why this check
    // runs after applySettings.
    const std::optional<uint64_t> least = leastBlockForJob(current);
    // When the least block can't be worked out, the check passes and the driver decides.
    if (!least || request.blockSize >= *least)
        return true;
    std::fprintf(stderr,
                 "%s: a block of %zu bytes holds less than one line of this job: a block must "
                 "hold at least %llu bytes (--block-size)\n",
                 transport.program(), request.blockSize, static_cast<unsigned long long>(*least));
    return false;
}

/* Reads the job to its end; false when it failed (reported). */
bool readJob(ScanTransport &transport, SideWriter &writer, unsigned &pages)
{
    SideAssembler assembler(
        [&writer](unsigned page, const SideImage &side) { return writer.write(page, side); });
    Piece piece;
    ReadFailure failure;
    // At least one piece is read; the loop ends after the piece that reaches the job boundary.
    do {
        if (!transport.nextPiece(piece, failure)) {
            // The pages assembled so far are passed out even on failure, so the summary counts a
            // partial job.
            pages = assembler.pages();
            report(transport, failure);
            return false;
        }
        // A false from the assembler ends the job without a report here.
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
    // Several codes share a text, as 2 and 8 both give the jam hint.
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
    // A code missing from the table keeps "scan failed".
    for (const Hint &hint : hints) {
        if (hint.code == code)
            line = hint.text;
    }
    // Code 7 without a description gives "the feeder is empty: load the pages and scan again (7)";
    // code 5 with "x" gives "scan failed (5: x)".
    line += " (" + std::to_string(code);
    if (!description.empty())
        line += ": " + description;
    return line + ")";
}

int runScan(ScanTransport &transport, const ScanRequest &request)
{
    std::error_code made;
    // A folder that already exists is not an error.
    std::filesystem::create_directories(request.outputFolder, made);
    if (made) {
        std::fprintf(stderr, "%s: can't make the folder %s\n", transport.program(),
                     request.outputFolder.c_str());
        return 1;
    }
    ReadFailure failure;
    // The scanner is locked before any setting is sent; a failed lock leaves nothing to unlock.
    if (!transport.lock(failure)) {
        report(transport, failure);
        return 1;
    }
    if (!applySettings(transport, request) || !blockHoldsALine(transport, request)) {
        // Every return after a successful lock unlocks first.
        transport.unlock();
        return 1;
    }
    // The timing covers only reading the job, not the settings.
    const auto start = std::chrono::steady_clock::now();
    SideWriter writer(request.outputFolder, transport.program());
    unsigned pages = 0;
    const bool ok = readJob(transport, writer, pages);
    const double seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    transport.unlock();
    std::printf("%s: %u pages, %u sides, %llu bytes in %.2f s (%.1f MiB/s) in %s\n",
                ok ? "scanned" : "stopped", pages, writer.totals.sides,
                static_cast<unsigned long long>(writer.totals.bytes), seconds,
                seconds > 0 ? static_cast<double>(writer.totals.bytes) / seconds / (1 << 20) : 0.0,
                request.outputFolder.c_str());
    // Exit code 0 only for a job read to its end.
    return ok ? 0 : 1;
}

} // namespace scanlldctl
