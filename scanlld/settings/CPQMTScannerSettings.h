/*
 * CPQMTScannerSettings: this model's settings. It derives the roller counter, scans
 * black-and-white (threshold) images as 8-bit gray JPEG and long uncompressed images as JPEG,
 * and describes such a black-and-white stream to the metadata path as the gray stream plus the
 * threshold the host applies.
 *
 * Ownership and thread rule: as CScannerSettings_SR.
 */
#pragma once

#include "scanlld/settings/CScannerSettings_SR.h"

class CPQMTScannerSettings : public CScannerSettings_SR
{
public:
    CPQMTScannerSettings();
    ~CPQMTScannerSettings() override = default;

    DECLARE_LOG_BLOCK(u"CPQMTScannerSettings LLD settings");

public:
    bool ApplyNvData() override;
    using CZBRScannerSettingsBase::GetCurrent;
    /* For a set Mono stream of that source and side: the supported document with the gray
     * stream set instead, and ConvertToBWThreshold appended to *pOut. Else the current one. */
    BSTR GetCurrent(const WCHAR *sourceID, const WCHAR *side, MSXML6StoreBSTR *pOut) override;
    bool ConvertXmlToSettingsForSource(MSXML6StoreBSTR &store, WindowDescriptor &window,
                                       BYTE *pGamma, WORD *pMatrix, DWORD &leading,
                                       DWORD &trailing) override;

    /* Uncompressed windows longer than this (1/1200 inch) are sent as JPEG. */
    static constexpr DWORD kLongWindowLength = 17600;
};
