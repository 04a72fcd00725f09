/*
 * CSorrelInterface: the builders that run the classic or the New form of an operation by the
 * generation in use, so that no caller chooses between the two.
 *
 * Decisions:
 * - The classic SEND FLASH RAM leaves its data untouched; it only takes a plain pointer.
 * - The classic SEND MATRIX converts its data in place and the classic JPEG tables' SEND takes
 *   a writable buffer: both get a copy, so the caller's data stay as they were in both forms.
 */
#include "scanlld/sorrel/CSorrelInterface.h"

#include <algorithm>

namespace {

constexpr BYTE kReleaseUnit = 1;
constexpr BYTE kReleaseJob = 2;
/* The media check type of the classic form. */
constexpr BYTE kMediaCheckType = 0;

} // namespace

BOOL CSorrelInterface::TestUnitReadyAuto()
{
    return m_bNewProtocol ? TestUnitReadyNew() : TestUnitReady();
}

BOOL CSorrelInterface::InquiryAuto(SorrelInq &inquiry)
{
    return m_bNewProtocol ? InquiryNew(inquiry) : Inquiry(inquiry);
}

BOOL CSorrelInterface::MediaCheckAuto(BYTE *status)
{
    return m_bNewProtocol ? MediaCheckNew(status) : MediaCheck(status, kMediaCheckType);
}

BOOL CSorrelInterface::ReleaseUnitAuto(BYTE control)
{
    if (!m_bNewProtocol)
        return ReleaseUnit(control);
    const BOOL result = ReleaseUnitNew(control);
    if (result && control == kReleaseUnit)
        return ReleaseUnitNew(kReleaseJob);
    return result;
}

BOOL CSorrelInterface::ResetUnitAuto()
{
    return m_bNewProtocol ? ResetFWNew() : ResetUnit();
}

BOOL CSorrelInterface::ObjectPositionAuto()
{
    return m_bNewProtocol ? ObjectPositionNew() : ObjectPosition();
}

BOOL CSorrelInterface::ReadNVRAMAuto(SorrelNVMData &nvm)
{
    return m_bNewProtocol ? ReadNVRAMNew(nvm) : ReadNVRAM(nvm);
}

BOOL CSorrelInterface::SendNVRAMAuto(SorrelNVMData &nvm)
{
    return m_bNewProtocol ? SendNVRAMNew(nvm) : SendNVRAM(nvm);
}

BOOL CSorrelInterface::ReadButtonStatusAuto(SorrelButtonStatus &status)
{
    return m_bNewProtocol ? ReadButtonStatusNew(status) : ReadButtonStatus(status);
}

BOOL CSorrelInterface::SendLEDNumAuto(BYTE number)
{
    return m_bNewProtocol ? SendLEDNumNew(number) : SendLEDNum(number);
}

BOOL CSorrelInterface::SendFlashRAMAuto(const BYTE *buffer, DWORD length)
{
    return m_bNewProtocol ? SendFlashRAMNew(buffer, length)
                          : SendFlashRAM(const_cast<BYTE *>(buffer), length);
}

BOOL CSorrelInterface::SendPowerSavingTimeAuto(WORD minutes)
{
    return m_bNewProtocol ? SendPowerSavingTimeNew(minutes) : SendPowerSavingTime(minutes);
}

BOOL CSorrelInterface::SendPowerOffTimeAuto(WORD minutes)
{
    return m_bNewProtocol ? SendPowerOffTimeNew(minutes) : SendPowerOffTime(minutes);
}

BOOL CSorrelInterface::ReserveUnitAuto(BYTE control)
{
    return m_bNewProtocol ? ReserveUnitNew(control) : ReserveUnit(control);
}

BOOL CSorrelInterface::SetWindowAuto(SorrelWindowData &window)
{
    return m_bNewProtocol ? SetWindowNew(window) : SetWindow(window);
}

BOOL CSorrelInterface::ReadLampStatusAuto(BYTE *status)
{
    return m_bNewProtocol ? ReadLampStatusNew(status) : ReadLampStatus(status);
}

BOOL CSorrelInterface::ReadCalibrationFormatAuto(SorrelCalibrationFormat &format)
{
    return m_bNewProtocol ? ReadCalibrationFormatNew(format) : ReadCalibrationFormat(format);
}

BOOL CSorrelInterface::SendMatrixAuto(const WORD (&matrix)[9])
{
    if (m_bNewProtocol)
        return SendMatrixNew(matrix);
    WORD copy[9];
    std::copy(std::begin(matrix), std::end(matrix), copy);
    return SendMatrix(copy);
}

BOOL CSorrelInterface::SendGammaTablesAuto(const BYTE *red, const BYTE *green, const BYTE *blue,
                                           DWORD size)
{
    return m_bNewProtocol ? SendGammaTablesNew(red, green, blue, size)
                          : SendGammaTables(red, green, blue, size);
}

BOOL CSorrelInterface::SendTruncLenAuto(BOOL head, DWORD length)
{
    return m_bNewProtocol ? SendTruncLenNew(head, length) : SendTruncLen(head, length);
}

BOOL CSorrelInterface::SendJPEGQuantizationTablesAuto(const BYTE (&tables)[128])
{
    if (m_bNewProtocol)
        return SendJPEGQuantizationTablesNew(tables);
    BYTE copy[128];
    std::copy(std::begin(tables), std::end(tables), copy);
    return SendJPEGQuantizationTables(copy);
}

BOOL CSorrelInterface::ReadBackgroundRasterAuto(BYTE *buffer, DWORD length)
{
    return m_bNewProtocol ? ReadBackgroundRasterNew(buffer, length)
                          : ReadBackgroundRaster(buffer, length);
}
