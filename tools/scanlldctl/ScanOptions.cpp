/*
 * The command-line words of a scan.
 */
#include "ScanOptions.h"

#include <cerrno>
#include <cstdlib>

namespace scanlldctl {

// Base 0 lets strtoull pick the notation from the prefix: "300" gives 300, "0x10" gives 16 and
// "010" gives 8.
std::optional<unsigned long long> parseNumber(const std::string &text)
{
    // Refused here because strtoull would return 0 with the end at the terminator, and "" would
    // pass as zero.
    if (text.empty())
        return std::nullopt;
    char *end = nullptr;
    // Cleared first so that only an overflow in this call (ERANGE, e.g. twenty nines) refuses the
    // text; the end check refuses trailing text such as "12abc".
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0')
        return std::nullopt;
    return value;
}

bool parseScanOption(const std::string &arg, const char *value, ScanRequest &scan, bool &used)
{
    used = false;
    if (arg == "--duplex") {
        scan.duplex = true;
        return true;
    }
    if (arg == "--jpeg") {
        scan.jpeg = true;
        return true;
    }
    // Every option past the two flags needs a value, so without one the option is refused.
    if (!value)
        return false;
    const std::string text = value;
    used = true;
    if (arg == "--source" && (text == "feeder" || text == "flatbed")) {
        scan.source = text == "feeder" ? ScanSource::Feeder : ScanSource::Flatbed;
    } else if (arg == "--mode" && (text == "lineart" || text == "gray" || text == "color")) {
        scan.color = text == "lineart" ? ColorMode::LineArt
            : text == "gray"           ? ColorMode::Gray
                                       : ColorMode::Color;
    } else if (arg == "--resolution") {
        const auto dpi = parseNumber(text);
        if (!dpi || *dpi == 0 || *dpi > 0xFFFF)
            return false;
        scan.resolution = static_cast<unsigned>(*dpi);
    } else if (arg == "--block-size") {
        const auto size = parseNumber(text);
        // The size must be 1 byte to 256 MiB (268435456 bytes).
        if (!size || *size == 0 || *size > (256ull << 20))
            return false;
        scan.blockSize = static_cast<size_t>(*size);
    } else if (arg == "--settings") {
        scan.settingsFile = text;
    } else if (arg == "--out") {
        scan.outputFolder = text;
    } else {
        // An unknown word, or --source or --mode with a word they don't list, ends here and is
        // refused.
        return false;
    }
    return true;
}

} // namespace scanlldctl
