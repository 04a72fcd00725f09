/*
 * What a person asks of one scan: the document source, one or both sides, the resolution,
 * the colour mode and JPEG transfer, or a settings document of their own, and the folder the
 * sides are written to.
 */
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace scanlldctl {

enum class ScanSource { Feeder, Flatbed };
enum class ColorMode { LineArt, Gray, Color };

struct ScanRequest {
    ScanSource source = ScanSource::Feeder;
    bool duplex = false;
    unsigned resolution = 300;
    ColorMode color = ColorMode::Color;
    bool jpeg = false;
    /* A settings document sent as it stands instead of the choices above. */
    std::optional<std::string> settingsFile;
    std::string outputFolder = ".";
    /* The size of one raster block handed to Read; 77 doubles it. */
    size_t blockSize = 1u << 20;
};

} // namespace scanlldctl
