/*
 * The arithmetic of SetCurrent's Range and Frame rules, as pure functions.
 *
 * Decisions:
 * - Range values work in millionths rounded to the nearest (llround), after the magnitudes
 *   are limited to 1e12, so every finite number converts without overflow; a client text is
 *   kept as sent only when it is a plain decimal number ([+-]digits[.digits]) on the grid.
 * - Frame values are 64-bit, so no sum of two client values wraps.
 */
#pragma once

#include <string>

/* The outcome of the Range rule for one client value. */
struct RangeSnap {
    bool adjusted;
    std::u16string text; /* what W's Value gets */
};

/* step must be positive. */
RangeSnap SnapRangeValue(double minimum, double maximum, double step,
                         const std::u16string &clientText);

/* True for [+-]digits[.digits] (or [+-].digits) and nothing else, surrounding white space
 * aside. */
bool IsPlainDecimal(const std::u16string &text);

struct FrameBounds {
    long long maxWidth, maxLength, minWidth, minLength;
};

/* Top, Left, Length, Width in that order, and which of them were adjusted. */
struct FrameValues {
    long long top, left, length, width;
};

struct FrameClamp {
    FrameValues values;
    bool adjusted[4];
};

FrameClamp ClampFrame(FrameValues client, const FrameBounds &bounds);
