/*
 * Firmware update of CZBRSorrelLLD: the client's images and the images compiled into the
 * driver library, each passed through the overridable steps (image checks, information
 * blocks, flashing) whose work FirmwareUpdate does.
 */
#include "scanlld/driver/CZBRSorrelLLD.h"

#include "foundation/trace/FuncTrace.h"

#include "scanlld/driver/FirmwareResources.h"
#include "scanlld/result/LLDError.h"

// Accepted only while the scanner is locked. LocateImages fills the master and slave images from
// pIn or strFirmware, and its nonzero result is returned unchanged. The images then pass
// CheckFirmwareBuffers, and a refusal there answers LLD_ERR_INVALID_XML_VALUE. Only after that
// does FlashFirmware write them.
DWORD CZBRSorrelLLD::WriteFirmware(PVOID pIn, SIZE_T stSizeIn, BSTR strFirmware)
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"WriteFirmware");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult, u"pIn = 0x%X, stSizeIn = %d, strFirmware = %s",
                      static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(pIn)),
                      static_cast<int>(stSizeIn), strFirmware ? strFirmware : u"");
    if (!StatePermits(m_ulStatus == LLD_STATUS_LOCKED, u"WriteFirmware"))
        return dwResult = LLD_ERR_WRONG_SEQUENCE;
    FirmwareUpdate::Image master;
    FirmwareUpdate::Image slave;
    // The assignment inside the condition keeps the located error in dwResult, so the trace
    // reports it.
    if ((dwResult = m_Firmware.LocateImages(pIn, stSizeIn, strFirmware, master, slave)) != 0)
        return dwResult;
    if (!CheckFirmwareBuffers(master.data, master.size, slave.data, slave.size))
        return dwResult = LLD_ERR_INVALID_XML_VALUE;
    return dwResult = FlashFirmware(master.data, master.size, slave.data, slave.size);
}

bool CZBRSorrelLLD::CheckFirmwareBuffers(const BYTE *pMaster, DWORD dwMasterSize,
                                         const BYTE *pSlave, DWORD dwSlaveSize)
{
    return m_Firmware.CheckImages(pMaster, dwMasterSize, pSlave, dwSlaveSize);
}

DWORD CZBRSorrelLLD::BuildFirmwareInfo(const BYTE *pImage, DWORD dwImageSize, BYTE *pInfo,
                                       DWORD *pdwCapacity)
{
    return FirmwareUpdate::BuildInfo(pImage, dwImageSize, pInfo, pdwCapacity);
}

// The scanner time-out is set to m_ulTimeout for the information steps, while the flash itself
// runs with m_ulFlashTimeout. An error from either information block returns before anything is
// flashed.
DWORD CZBRSorrelLLD::FlashFirmware(const BYTE *pMaster, DWORD dwMasterSize, const BYTE *pSlave,
                                   DWORD dwSlaveSize)
{
    FirmwareUpdate::Image master;
    master.data = pMaster;
    master.size = dwMasterSize;
    FirmwareUpdate::Image slave;
    slave.data = pSlave;
    slave.size = dwSlaveSize;
    m_SorrelScanner.SetTimeout(m_ulTimeout);
    DWORD dwResult = BuildFirmwareInfo(master.data, master.size, master.info, &master.infoSize);
    // A slave size of 0 means there is no slave image, so no information block is built for it.
    if (dwResult == 0 && slave.size != 0)
        dwResult = BuildFirmwareInfo(slave.data, slave.size, slave.info, &slave.infoSize);
    if (dwResult != 0)
        return dwResult;
    return m_Firmware.Flash(master, slave, m_ulFlashTimeout);
}

DWORD CZBRSorrelLLD::WriteDefaultFirmware()
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"WriteDefaultFirmware");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult);
    // When updates are not allowed, this answers LLD_ERR_NOT_IMPLEMENTED. When the running version
    // already equals the default one, it answers 0 and flashes nothing.
    if (!m_pSettings->m_bCanUpdateFirmware)
        return dwResult = LLD_ERR_NOT_IMPLEMENTED;
    if (m_pSettings->GetDefaultFirmwareVersion() == m_strFirmwareVersion)
        return dwResult;

    HMODULE module = GetDriverModule();
    FirmwareUpdate::LibraryImage master(module, g_uMasterFirmwareResourceId);
    FirmwareUpdate::LibraryImage slave(module, g_uSlaveFirmwareResourceId);
    // Flashing needs master data, plus slave data whenever a slave resource is found. Otherwise
    // nothing is flashed and 0 is returned.
    if (master.Data() && (!slave.Found() || slave.Data()))
        dwResult = FlashFirmware(master.Data(), master.Size(), slave.Data(), slave.Size());
    return dwResult;
}

bool CZBRSorrelLLD::CanUpdateFirmware()
{
    return false;
}
