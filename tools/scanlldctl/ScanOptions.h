/*
 * The command-line words of a scan, shared by the tools that scan: numbers in C notation and
 * the options of a --scan step.
 */
#pragma once

#include <optional>
#include <string>

#include "ScanRequest.h"

namespace scanlldctl {

/* Decimal, 0x hexadecimal or 0 octal, the whole text; nothing otherwise. */
std::optional<unsigned long long> parseNumber(const std::string &text);

/* One option of a --scan step and its value (null when the command line has none); false for
 * a bad one. *used is set when the option took the value. */
bool parseScanOption(const std::string &arg, const char *value, ScanRequest &scan, bool &used);

/* The usage lines of a --scan step's options. */
inline constexpr const char *kScanOptionsUsage
    = "        --scan [--source feeder|flatbed] [--duplex] [--resolution DPI]\n"
      "               [--mode lineart|gray|color] [--jpeg] [--settings FILE]\n"
      "               [--out FOLDER] [--block-size BYTES]\n";

} // namespace scanlldctl
