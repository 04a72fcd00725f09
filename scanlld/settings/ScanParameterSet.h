/*
 * ScanParameterSet: what the window translation makes of one document source of the current
 * document, and what the scan path sends for it.
 *
 * Decisions: each set carries its own window descriptor (the descriptors and the sets are
 * filled and replaced together). The three gamma tables lie in one area, red, green, blue.
 */
#pragma once

#include <string>

#include "platform/base/wintypes.h"

#include "scanlld/settings/WindowDescriptor.h"

constexpr size_t kGammaTableSize = 512;
constexpr size_t kGammaAreaSize = 3 * kGammaTableSize;
constexpr size_t kMatrixWords = 9;

/*
 * One document source's scan parameters; all zero at first. A plain value owned by the
 * settings object; no thread rule of its own.
 */
struct ScanParameterSet {
    WindowDescriptor window;
    BYTE gamma[kGammaAreaSize] {};
    WORD matrix[kMatrixWords] {};
    std::u16string documentSourceID;
    DWORD overscanLeading = 0; /* 1/600 inch */
    DWORD overscanTrailing = 0;

    BYTE *red() { return gamma; }
    BYTE *green() { return gamma + kGammaTableSize; }
    BYTE *blue() { return gamma + 2 * kGammaTableSize; }

    bool operator==(const ScanParameterSet &) const = default;
};
