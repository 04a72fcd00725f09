/*
 * CScannerSettings_SR: the settings of the engine family. It keeps the scanner's records (in
 * the module-wide copies), writes the scanner's values into the supported document, records
 * the sleep and off time-outs that SetCurrent accepts, and translates the current document into
 * one parameter set per chosen document source (window descriptor, tone-mapped gamma tables,
 * colour matrix, overscan amounts).
 *
 * Decisions:
 * - ConvertXmlToSettings converts every set into temporaries and commits the sets, their valid
 *   flags and the cleared selections together, and only when every set converted: a failed
 *   conversion leaves the previous sets in force.
 * - Characters that XML 1.0 forbids in the scanner's texts (serial number, firmware) become
 *   '?', so the supported document always re-parses.
 * - ApplyNvData writes a time-out value only where its Range/Value exists.
 * - With 16-bit gamma tables the tone step maps only the value bytes; the high bytes stay 0.
 * - Tone parameters are limited to 0..255 for every stream before the curve.
 *
 * Ownership: as the base; the driver host (m_pLLD) is used, not owned.
 * Thread rule: one thread at a time (the driver's device lock).
 */
#pragma once

#include <string>

#include "scanlld/settings/CZBRScannerSettingsBase.h"
#include "scanlld/sorrel/SorrelInq.h"
#include "scanlld/sorrel/SorrelNVMData.h"

class CScannerSettings_SR : public CZBRScannerSettingsBase
{
public:
    CScannerSettings_SR();
    ~CScannerSettings_SR() override;

    DECLARE_LOG_BLOCK(u"CScannerSettings_SR LLD settings");

public:
    bool HasDeviceData() override;
    bool ConvertXmlToSettings(const WCHAR *strCurrentSettings) override;
    bool ConvertCurrentSettings(MSXML6StoreBSTR &current) override;
    void SetSleepTimeout(int minutes) override;
    void SetOffTimeout(int minutes) override;
    bool ApplyNvData() override;
    bool IsGamma16Bit() override;
    /* Called after the geometry when vertical overscan applies; does nothing here. */
    virtual void AdjustWindowDescription(WindowDescriptor &window);
    /* A copy of the current document; the arguments are not used here. */
    using CZBRScannerSettingsBase::GetCurrent;
    virtual BSTR GetCurrent(const WCHAR *sourceID, const WCHAR *side, MSXML6StoreBSTR *pOut);
    /* Translates the document source on which the store stands. */
    virtual bool ConvertXmlToSettingsForSource(MSXML6StoreBSTR &store, WindowDescriptor &window,
                                               BYTE *pGamma, WORD *pMatrix, DWORD &leading,
                                               DWORD &trailing);

    /* Takes the records into the module-wide copies and builds the documents (Reset). */
    bool Init(const SorrelInq &inquiry, const SorrelNVMData &nvData, const WCHAR *twainDSVersion,
              const WCHAR *driverVersion, SettingsDriverHost *pLLD);
    /* Init on the copies as they are: an object that opens without the scanner must not store
     * back a snapshot over what another object stored since. */
    bool InitFromCopies(const WCHAR *twainDSVersion, const WCHAR *driverVersion,
                        SettingsDriverHost *pLLD);
    /* The selected set's descriptor, valid until the next conversion. */
    BYTE *GetWindowDescription();
    std::u16string GetDefaultFirmwareVersion() { return m_strDefaultFirmwareVersion; }

    ScanParameterSet m_Set3;
    bool m_bThirdSetValid = false;
    bool m_bThirdSetSelected = false;

    /* Translation constants; the model and the driver's configuration change some. */
    int m_nWindowVSPLength = 24;
    int m_nHalftoneNum = 127;
    BYTE m_byJpegQualityMax = 92;
    BYTE m_byJpegQualityMin = 24;
    int m_nDuplexLineMultiple = 1;
    int m_nSimplexLineMultiple = 1;
    int m_nDuplexJpegLineMultiple = 8;
    int m_nSimplexJpegLineMultiple = 8;

    SettingsDriverHost *m_pLLD = nullptr;
    std::u16string m_strDefaultFirmwareVersion;
    bool m_bCanUpdateFirmware = false;

    /* The third set when it is selected, else the base's choice. */
    ScanParameterSet &SelectedSet() override;

private:
    bool ApplyHardwareSettings(MSXML6StoreBSTR &store, const PowerTimeoutLimits &limits);
    /* The translation of a loaded current document, from its document element. */
    bool ConvertDocument(MSXML6StoreBSTR &store);
};
