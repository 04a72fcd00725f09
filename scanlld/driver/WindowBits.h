/*
 * WindowBits: the bits and codes of the window descriptor's fields that the scan preparation,
 * the read path, its pad path and the metadata test and set.
 */
#pragma once

#include "platform/base/wintypes.h"

namespace window_bits {

/* Desc.SetCapEx1. */
inline constexpr BYTE kCapBackOnly = 0x08;
inline constexpr BYTE kCapBothSides = 0x10;
inline constexpr BYTE kCapHighBit = 0x80;

/* Desc.ADF: the page comes from the feeder. */
inline constexpr BYTE kFeederPage = 0x80;

/* Desc.ImageComp: line art up to kImageCompLastLineArt, then gray, colour last. */
inline constexpr BYTE kImageCompLineArt = 0;
inline constexpr BYTE kImageCompLastLineArt = 1;
inline constexpr BYTE kImageCompGray = 2;
inline constexpr BYTE kImageCompColour = 5;

/* Desc.MFDenable: a multifeed is let pass. */
inline constexpr BYTE kMultifeedPass = 0x08;

/* Desc.Reserved2Byte0: short sides are padded. */
inline constexpr BYTE kPadFlag = 0x01;

/* Ext.Options: the unit stays reserved after the job. */
inline constexpr BYTE kKeepReserved = 0x80;

} // namespace window_bits
