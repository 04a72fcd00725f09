/*
 * Firmware update: the client's images checked against their description document, the
 * information block of each image, the firmware commands, and the update from the images
 * compiled into the driver library.
 *
 * Decisions:
 * - The description's sizes and offsets are read as _wtoi reads them, but the buffer location
 *   check is done in 64 bits, so no combination of values (large ones included) lets an image
 *   start or end outside the client's buffer. A null buffer holds no image.
 * - CheckFirmwareBuffers and BuildFirmwareInfo can be called on their own: they refuse an
 *   image of 32 bytes or less, a null image (false) and an image too short for its
 *   identifiers or a null block (0x8005) instead of reading past it.
 * - FlashFirmware answers 0x8002 when a command failed without leaving an engine error, so a
 *   failed update never reads as success.
 */
#include <cstring>

#include "platform/module/resource.h"

#include "foundation/trace/FuncTrace.h"
#include "foundation/xmlstore/MSXML6StoreBSTR.h"

#include "scanlld/driver/CZBRAVisionLLD.h"
#include "scanlld/driver/FirmwareResources.h"
#include "scanlld/lld/LLDError.h"

std::atomic<UINT> g_uMasterFirmwareResourceId {IDR_BINARY_MASTER_FIRMWARE};
std::atomic<UINT> g_uSlaveFirmwareResourceId {IDR_BINARY_SLAVE_FIRMWARE};

namespace {

/* An image is longer than this; its identifiers and name lie inside the first 32 bytes. */
constexpr int kMinImageSize = 32;
constexpr DWORD kInfoBlockSize = 10;
/* The capacity FlashFirmware gives BuildFirmwareInfo. */
constexpr DWORD kInfoCapacity = 100;
/* Bytes 0-3 and 4-5: the two identifiers. */
constexpr size_t kIdentifierBytes = 6;
constexpr size_t kNameOffset = 8;
constexpr char kMasterName[] = "master firmware";
constexpr char kSlaveName[] = "slave firmware";

/* Where one image lies in the client's buffer. */
struct ImageLocation {
    int size = 0;
    int offset = 0;
};

/* Every image lies wholly inside the buffer, the two do not overlap and one starts at 0. */
bool locationsFit(const ImageLocation &master, const ImageLocation &slave, SIZE_T bufferSize)
{
    const unsigned long long total = bufferSize;
    const unsigned long long m = static_cast<unsigned long long>(master.size);
    const unsigned long long a = static_cast<unsigned long long>(master.offset);
    const unsigned long long s = static_cast<unsigned long long>(slave.size);
    const unsigned long long b = static_cast<unsigned long long>(slave.offset);
    if (m + s != total)
        return false;
    if (a < b && b < a + m)
        return false;
    if (b < a && a < b + s)
        return false;
    if (a != 0 && b != 0)
        return false;
    return a + m <= total && b + s <= total;
}

} /* namespace */

DWORD CZBRAVisionLLD::WriteFirmware(PVOID pIn, SIZE_T stSizeIn, BSTR strFirmware)
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"WriteFirmware");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult, u"pIn = 0x%X, stSizeIn = %d, strFirmware = %s",
                      static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(pIn)),
                      static_cast<int>(stSizeIn), strFirmware ? strFirmware : u"");
    if (!StatePermits(m_ulStatus == LLD_STATUS_LOCKED, u"WriteFirmware"))
        return dwResult = LLD_ERR_WRONG_SEQUENCE;
    MSXML6StoreBSTR store;
    if (!strFirmware || !store.LoadXML(strFirmware)) {
        LOG_ERROR(u"WriteFirmware failed because ParseXML failed");
        return dwResult = LLD_ERR_INVALID_XML_VALUE;
    }
    if (!store.SelectNode(u"/Firmware/Master")) {
        LOG_ERROR(u"WriteFirmware failed because SetContext(/Firmware/Master)");
        return dwResult = LLD_ERR_INVALID_XML_VALUE;
    }
    ImageLocation master;
    master.size = store.GetAttributeInt(u"Size", -1);
    if (master.size <= kMinImageSize) {
        LOG_ERROR(u"WriteFirmware failed because GetAttribute(Master/Size)");
        return dwResult = LLD_ERR_INVALID_XML_VALUE;
    }
    master.offset = store.GetAttributeInt(u"Offset", -1);
    if (master.offset < 0) {
        LOG_ERROR(u"WriteFirmware failed because GetAttribute(Master/Offset)");
        return dwResult = LLD_ERR_INVALID_XML_VALUE;
    }
    ImageLocation slave;
    if (g_uSlaveFirmwareResourceId != 0) {
        if (!store.SelectNode(u"/Firmware/Slave")) {
            LOG_ERROR(u"WriteFirmware failed because SetContext(/Firmware/Slave)");
            return dwResult = LLD_ERR_INVALID_XML_VALUE;
        }
        slave.size = store.GetAttributeInt(u"Size", -1);
        if (slave.size <= kMinImageSize) {
            LOG_ERROR(u"WriteFirmware failed because GetAttribute(Slave/Size)");
            return dwResult = LLD_ERR_INVALID_XML_VALUE;
        }
        slave.offset = store.GetAttributeInt(u"Offset", -1);
        if (slave.offset < 0) {
            LOG_ERROR(u"WriteFirmware failed because GetAttribute(Slave/Offset)");
            return dwResult = LLD_ERR_INVALID_XML_VALUE;
        }
    }
    if (!pIn || !locationsFit(master, slave, stSizeIn)) {
        LOG_ERROR(u"WriteFirmware failed because, buffer location check failed");
        return dwResult = LLD_ERR_INVALID_XML_VALUE;
    }
    const BYTE *buffer = static_cast<const BYTE *>(pIn);
    const BYTE *pMaster = buffer + master.offset;
    const BYTE *pSlave = buffer + slave.offset;
    const DWORD dwMasterSize = static_cast<DWORD>(master.size);
    const DWORD dwSlaveSize = static_cast<DWORD>(slave.size);
    if (!CheckFirmwareBuffers(pMaster, dwMasterSize, pSlave, dwSlaveSize))
        return dwResult = LLD_ERR_INVALID_XML_VALUE;
    return dwResult = FlashFirmware(pMaster, dwMasterSize, pSlave, dwSlaveSize);
}

bool CZBRAVisionLLD::CheckFirmwareBuffers(const BYTE *pMaster, DWORD dwMasterSize,
                                          const BYTE *pSlave, DWORD dwSlaveSize)
{
    const bool bMasterReadable = pMaster && dwMasterSize > kMinImageSize;
    const bool bSlaveReadable = pSlave && dwSlaveSize > kMinImageSize;
    if (dwSlaveSize != 0
        && (!bMasterReadable || !bSlaveReadable
            || std::memcmp(pMaster, pSlave, kIdentifierBytes) != 0)) {
        LOG_ERROR(u"WriteFirmware failed because, master and slave buffers have different IDs");
        return false;
    }
    if (!bMasterReadable
        || std::memcmp(pMaster + kNameOffset, kMasterName, sizeof(kMasterName) - 1) != 0) {
        LOG_ERROR(u"WriteFirmware failed because, master buffers has bad ID");
        return false;
    }
    if (dwSlaveSize != 0
        && std::memcmp(pSlave + kNameOffset, kSlaveName, sizeof(kSlaveName) - 1) != 0) {
        LOG_ERROR(u"WriteFirmware failed because, slave buffers has bad ID");
        return false;
    }
    return true;
}

DWORD CZBRAVisionLLD::BuildFirmwareInfo(const BYTE *pImage, DWORD dwImageSize, BYTE *pInfo,
                                        DWORD *pdwCapacity)
{
    if (!pdwCapacity || *pdwCapacity < kInfoBlockSize)
        return 15;
    if (!pImage || !pInfo || dwImageSize < kIdentifierBytes)
        return LLD_ERR_INVALID_PARAMETER;
    DWORD dwChecksum = 0;
    for (DWORD i = 0; i < dwImageSize; ++i)
        dwChecksum += pImage[i];
    for (size_t i = 0; i < sizeof(dwChecksum); ++i)
        pInfo[i] = static_cast<BYTE>(dwChecksum >> (8 * i));
    std::memcpy(pInfo + sizeof(dwChecksum), pImage, kIdentifierBytes);
    *pdwCapacity = kInfoBlockSize;
    return 0;
}

DWORD CZBRAVisionLLD::FlashFirmware(const BYTE *pMaster, DWORD dwMasterSize, const BYTE *pSlave,
                                    DWORD dwSlaveSize)
{
    struct Send {
        const BYTE *data;
        DWORD size;
        const WCHAR *failure;
    };
    BYTE masterInfo[kInfoCapacity] = {};
    BYTE slaveInfo[kInfoCapacity] = {};
    DWORD dwMasterInfoSize = kInfoCapacity;
    DWORD dwSlaveInfoSize = kInfoCapacity;
    m_AvisionScanner.SetTimeout(m_ulTimeout);
    DWORD dwResult = BuildFirmwareInfo(pMaster, dwMasterSize, masterInfo, &dwMasterInfoSize);
    if (dwResult == 0 && dwSlaveSize != 0)
        dwResult = BuildFirmwareInfo(pSlave, dwSlaveSize, slaveInfo, &dwSlaveInfoSize);
    if (dwResult != 0)
        return dwResult;

    const Send sends[] = {
        {pMaster, dwMasterSize,
         u"WriteFirmware failed because SendFlashRAM(MasterBuffer) failed with %d"},
        {masterInfo, dwMasterInfoSize,
         u"WriteFirmware failed because SendFlashRAM(MasterBuffer2) failed with %d"},
        {pSlave, dwSlaveSize,
         u"WriteFirmware failed because SendFlashRAM(SlaveBuffer) failed with %d"},
        {slaveInfo, dwSlaveInfoSize,
         u"WriteFirmware failed because SendFlashRAM(SlaveBuffer2) failed with %d"},
    };
    const size_t sendCount = dwSlaveSize != 0 ? 4 : 2;
    CommandTimeoutScope flash(m_AvisionScanner, m_ulFlashTimeout);
    for (size_t i = 0; i < sendCount; ++i) {
        const Send &send = sends[i];
        if (!m_AvisionScanner.SendFlashRAMAuto(send.data, send.size)) {
            dwResult = EngineError();
            LOG_ERROR(send.failure, dwResult);
            break;
        }
    }
    return dwResult;
}

DWORD CZBRAVisionLLD::WriteDefaultFirmware()
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"WriteDefaultFirmware");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult);
    if (!m_pSettings->m_bCanUpdateFirmware)
        return dwResult = LLD_ERR_NOT_IMPLEMENTED;
    if (m_pSettings->GetDefaultFirmwareVersion() == m_strFirmwareVersion)
        return dwResult;

    /* A resource of the library: its size and locked data, freed when the scope ends. */
    struct Image {
        HGLOBAL loaded = nullptr;
        const BYTE *data = nullptr;
        DWORD size = 0;
        bool found = false;

        Image(HMODULE module, UINT id)
        {
            if (id == 0)
                return;
            HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), u"BINARY");
            if (!resource)
                return;
            found = true;
            size = SizeofResource(module, resource);
            loaded = LoadResource(module, resource);
            data = loaded ? static_cast<const BYTE *>(LockResource(loaded)) : nullptr;
        }
        ~Image()
        {
            if (loaded)
                FreeResource(loaded);
        }
        Image(const Image &) = delete;
        Image &operator=(const Image &) = delete;
    };

    HMODULE module = GetDriverModule();
    Image master(module, g_uMasterFirmwareResourceId);
    Image slave(module, g_uSlaveFirmwareResourceId);
    if (master.data && (!slave.found || slave.data))
        dwResult = FlashFirmware(master.data, master.size, slave.data, slave.size);
    return dwResult;
}

bool CZBRAVisionLLD::CanUpdateFirmware()
{
    return false;
}
