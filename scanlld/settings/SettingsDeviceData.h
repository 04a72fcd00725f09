/*
 * The module-wide copies of the scanner's own records, shared by every settings object of the
 * process and read by the driver: the Inquiry record, the NVRAM record, and the mark that a
 * settings object was initialised once.
 *
 * Decisions: with several devices in one process the copies hold the device initialised last.
 * ResetSettingsDeviceData() puts all three back to their load-time state; only tests use it.
 *
 * Thread rule: written by Init and by the driver under the device lock; no lock of their own.
 */
#pragma once

#include "scanlld/avision/AvisionInq.h"
#include "scanlld/avision/AvisionNVMData.h"

extern AvisionInq g_InquiryCopy;
extern AvisionNVMData g_NvDataCopy;
extern bool g_bConfigLoaded;

/* The overscan maximum width of the Inquiry record, 1/300 inch (0 = none). */
constexpr RecordField<WORD> kInquiryOverscanMaxWidth {165};

/* The off time-out word of the NVRAM record, minutes. */
constexpr RecordField<WORD> kNvOffTimeout {122};

void ResetSettingsDeviceData();
