/*
 * CAvisionInterface: the builders that run the classic or the New form of an operation by the
 * generation in use, so that no caller chooses between the two.
 *
 * Decisions:
 * - The classic SEND FLASH RAM leaves its data untouched; it only takes a plain pointer.
 * - The classic SEND MATRIX converts its data in place and the classic JPEG tables' SEND takes
 *   a writable buffer: both get a copy, so the caller's data stay as they were in both forms.
 */
#include "scanlld/avision/CAvisionInterface.h"

#include <algorithm>

namespace {

constexpr BYTE kReleaseUnit = 1;
constexpr BYTE kReleaseJob = 2;
/* The media check type of the classic form. */
constexpr BYTE kMediaCheckType = 0;

} // namespace

BOOL CAvisionInterface::TestUnitReadyAuto()
{
    return m_bNewProtocol ? TestUnitReadyNew() : TestUnitReady();
}

BOOL CAvisionInterface::InquiryAuto(AvisionInq &inquiry)
{
    return m_bNewProtocol ? InquiryNew(inquiry) : Inquiry(inquiry);
}

BOOL CAvisionInterface::MediaCheckAuto(BYTE *status)
{
    return m_bNewProtocol ? MediaCheckNew(status) : MediaCheck(status, kMediaCheckType);
}

BOOL CAvisionInterface::ReleaseUnitAuto(BYTE control)
{
    if (!m_bNewProtocol)
        return ReleaseUnit(control);
    const BOOL result = ReleaseUnitNew(control);
    if (result && control == kReleaseUnit)
        return ReleaseUnitNew(kReleaseJob);
    return result;
}

BOOL CAvisionInterface::ResetUnitAuto()
{
    return m_bNewProtocol ? ResetFWNew() : ResetUnit();
}

BOOL CAvisionInterface::ObjectPositionAuto()
{
    return m_bNewProtocol ? ObjectPositionNew() : ObjectPosition();
}

BOOL CAvisionInterface::ReadNVRAMAuto(AvisionNVMData &nvm)
{
    return m_bNewProtocol ? ReadNVRAMNew(nvm) : ReadNVRAM(nvm);
}

BOOL CAvisionInterface::SendNVRAMAuto(AvisionNVMData &nvm)
{
    return m_bNewProtocol ? SendNVRAMNew(nvm) : SendNVRAM(nvm);
}

BOOL CAvisionInterface::ReadButtonStatusAuto(AvisionButtonStatus &status)
{
    return m_bNewProtocol ? ReadButtonStatusNew(status) : ReadButtonStatus(status);
}

BOOL CAvisionInterface::SendLEDNumAuto(BYTE number)
{
    return m_bNewProtocol ? SendLEDNumNew(number) : SendLEDNum(number);
}

BOOL CAvisionInterface::SendFlashRAMAuto(const BYTE *buffer, DWORD length)
{
    return m_bNewProtocol ? SendFlashRAMNew(buffer, length)
                          : SendFlashRAM(const_cast<BYTE *>(buffer), length);
}

BOOL CAvisionInterface::SendPowerSavingTimeAuto(WORD minutes)
{
    return m_bNewProtocol ? SendPowerSavingTimeNew(minutes) : SendPowerSavingTime(minutes);
}

BOOL CAvisionInterface::SendPowerOffTimeAuto(WORD minutes)
{
    return m_bNewProtocol ? SendPowerOffTimeNew(minutes) : SendPowerOffTime(minutes);
}

BOOL CAvisionInterface::ReserveUnitAuto(BYTE control)
{
    return m_bNewProtocol ? ReserveUnitNew(control) : ReserveUnit(control);
}

BOOL CAvisionInterface::SetWindowAuto(AvisionWindowData &window)
{
    return m_bNewProtocol ? SetWindowNew(window) : SetWindow(window);
}

BOOL CAvisionInterface::ReadLampStatusAuto(BYTE *status)
{
    return m_bNewProtocol ? ReadLampStatusNew(status) : ReadLampStatus(status);
}

BOOL CAvisionInterface::ReadCalibrationFormatAuto(AvisionCalibrationFormat &format)
{
    return m_bNewProtocol ? ReadCalibrationFormatNew(format) : ReadCalibrationFormat(format);
}

BOOL CAvisionInterface::SendMatrixAuto(const WORD (&matrix)[9])
{
    if (m_bNewProtocol)
        return SendMatrixNew(matrix);
    WORD copy[9];
    std::copy(std::begin(matrix), std::end(matrix), copy);
    return SendMatrix(copy);
}

BOOL CAvisionInterface::SendGammaTablesAuto(const BYTE *red, const BYTE *green, const BYTE *blue,
                                            DWORD size)
{
    return m_bNewProtocol ? SendGammaTablesNew(red, green, blue, size)
                          : SendGammaTables(red, green, blue, size);
}

BOOL CAvisionInterface::SendTruncLenAuto(BOOL head, DWORD length)
{
    return m_bNewProtocol ? SendTruncLenNew(head, length) : SendTruncLen(head, length);
}

BOOL CAvisionInterface::SendJPEGQuantizationTablesAuto(const BYTE (&tables)[128])
{
    if (m_bNewProtocol)
        return SendJPEGQuantizationTablesNew(tables);
    BYTE copy[128];
    std::copy(std::begin(tables), std::end(tables), copy);
    return SendJPEGQuantizationTables(copy);
}

BOOL CAvisionInterface::ReadBackgroundRasterAuto(BYTE *buffer, DWORD length)
{
    return m_bNewProtocol ? ReadBackgroundRasterNew(buffer, length)
                          : ReadBackgroundRaster(buffer, length);
}
