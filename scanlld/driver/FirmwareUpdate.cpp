/*
 * FirmwareUpdate: the description and buffer location checks, the image checks, the
 * information block, the firmware commands and the images of the driver library.
 */
#include "scanlld/driver/FirmwareUpdate.h"

#include <cstring>
#include <string>

#include "platform/module/resource.h"

#include "foundation/xmlstore/MSXML6StoreBSTR.h"

#include "scanlld/driver/EngineError.h"
#include "scanlld/driver/FirmwareResources.h"
#include "scanlld/result/LLDError.h"

std::atomic<UINT> g_uMasterFirmwareResourceId {IDR_BINARY_MASTER_FIRMWARE};
std::atomic<UINT> g_uSlaveFirmwareResourceId {IDR_BINARY_SLAVE_FIRMWARE};

namespace {

/* An image is longer than this; its identifiers and name lie inside the first 32 bytes. */
constexpr int kMinImageSize = 32;
// Four checksum bytes followed by the six identifier bytes.
constexpr DWORD kInfoBlockSize = 10;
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
    // The values are widened to 64 bits so that no offset plus size can wrap. The int fields are
    // not negative here, because ReadImageLocation refuses sizes of 32 or less and negative
    // offsets, and a slave that is not read stays at 0.
    const unsigned long long total = bufferSize;
    const unsigned long long m = static_cast<unsigned long long>(master.size);
    const unsigned long long a = static_cast<unsigned long long>(master.offset);
    const unsigned long long s = static_cast<unsigned long long>(slave.size);
    const unsigned long long b = static_cast<unsigned long long>(slave.offset);
    // The two sizes together must fill the buffer exactly: in a buffer of 100 bytes, a master of
    // 60 and a slave of 40 pass, but 60 and 30 do not.
    if (m + s != total)
        return false;
    // These two tests refuse an image that starts inside the other one. With the master at 0 and
    // size 60, a slave at 60 passes because 60 < 60 is false.
    if (a < b && b < a + m)
        return false;
    if (b < a && a < b + s)
        return false;
    // With no slave image, both of its fields are 0, so the master must have offset 0 and a size
    // equal to the whole buffer.
    if (a != 0 && b != 0)
        return false;
    return a + m <= total && b + s <= total;
}

/* Reads the Size and Offset of /Firmware/<name>; answers the failed step as the log names it,
 * or an empty text. */
std::u16string ReadImageLocation(MSXML6StoreBSTR &store, const std::u16string &name,
                                 ImageLocation &at)
{
    if (!store.SelectNode((u"/Firmware/" + name).c_str()))
        return u"SetContext(/Firmware/" + name + u")";
    // A missing Size answers the default -1 and so fails the same test as a size of 32 bytes or
    // less.
    at.size = store.GetAttributeInt(u"Size", -1);
    if (at.size <= kMinImageSize)
        return u"GetAttribute(" + name + u"/Size)";
    at.offset = store.GetAttributeInt(u"Offset", -1);
    if (at.offset < 0)
        return u"GetAttribute(" + name + u"/Offset)";
    return {};
}

} // namespace

FirmwareUpdate::LibraryImage::LibraryImage(HMODULE module, UINT id)
{
    if (id == 0)
        return;
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), u"BINARY");
    if (!resource)
        return;
    // An id of 0 returns before the lookup and leaves Found false. A resource that is found but
    // fails to load still reports Found, with null Data.
    found_ = true;
    size_ = SizeofResource(module, resource);
    loaded_ = LoadResource(module, resource);
    data_ = loaded_ ? static_cast<const BYTE *>(LockResource(loaded_)) : nullptr;
}

FirmwareUpdate::LibraryImage::~LibraryImage()
{
    if (loaded_)
        FreeResource(loaded_);
}

FirmwareUpdate::FirmwareUpdate(const CZBRBaseLLD &owner, CSorrelInterface &scanner)
    : DriverLogUser(owner), scanner_(scanner)
{
}

DWORD FirmwareUpdate::LocateImages(PVOID pIn, SIZE_T stSizeIn, BSTR strFirmware, Image &master,
                                   Image &slave) const
{
    MSXML6StoreBSTR store;
    if (!strFirmware || !store.LoadXML(strFirmware)) {
        LOG_ERROR(u"WriteFirmware failed because ParseXML failed");
        return LLD_ERR_INVALID_XML_VALUE;
    }
    ImageLocation masterAt;
    std::u16string failure = ReadImageLocation(store, u"Master", masterAt);
    ImageLocation slaveAt;
    // The slave is read only when the library has a default slave image; otherwise slaveAt stays 0
    // and the slave Image gets size 0.
    if (failure.empty() && g_uSlaveFirmwareResourceId != 0)
        failure = ReadImageLocation(store, u"Slave", slaveAt);
    if (!failure.empty()) {
        LOG_ERROR(u"WriteFirmware failed because %s", failure.c_str());
        return LLD_ERR_INVALID_XML_VALUE;
    }
    // A null buffer is refused only after the description checks, so no pointer arithmetic below
    // is ever done on null.
    if (!pIn || !locationsFit(masterAt, slaveAt, stSizeIn)) {
        LOG_ERROR(u"WriteFirmware failed because, buffer location check failed");
        return LLD_ERR_INVALID_XML_VALUE;
    }
    const BYTE *buffer = static_cast<const BYTE *>(pIn);
    master.data = buffer + masterAt.offset;
    master.size = static_cast<DWORD>(masterAt.size);
    // With no slave, slave.data is the start of the buffer and its size is 0, which Flash treats
    // as no slave image.
    slave.data = buffer + slaveAt.offset;
    slave.size = static_cast<DWORD>(slaveAt.size);
    return 0;
}

bool FirmwareUpdate::CheckImages(const BYTE *pMaster, DWORD dwMasterSize, const BYTE *pSlave,
                                 DWORD dwSlaveSize) const
{
    const bool bMasterReadable = pMaster && dwMasterSize > kMinImageSize;
    const bool bSlaveReadable = pSlave && dwSlaveSize > kMinImageSize;
    // A slave image must be longer than 32 bytes, as the master must be, and must share the
    // master's first six identifier bytes. This runs before the name checks, so a mismatch is
    // logged as different IDs.
    if (dwSlaveSize != 0
        && (!bMasterReadable || !bSlaveReadable
            || std::memcmp(pMaster, pSlave, kIdentifierBytes) != 0)) {
        LOG_ERROR(u"WriteFirmware failed because, master and slave buffers have different IDs");
        return false;
    }
    // The name is compared without its terminator: 15 bytes from offset 8, ending at byte 23,
    // inside the 32 bytes known to exist.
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

DWORD FirmwareUpdate::BuildInfo(const BYTE *pImage, DWORD dwImageSize, BYTE *pInfo,
                                DWORD *pdwCapacity)
{
    // The capacity is checked before the pointers, so a short capacity answers 15 even when the
    // image or the block is null.
    if (!pdwCapacity || *pdwCapacity < kInfoBlockSize)
        return 15;
    if (!pImage || !pInfo || dwImageSize < kIdentifierBytes)
        return LLD_ERR_INVALID_PARAMETER;
    DWORD dwChecksum = 0;
    // Byte sum modulo 2^32: bytes 0x10 and 0xF0 give 0x100, which the next loop stores low byte
    // first as 00 01 00 00.
    for (DWORD i = 0; i < dwImageSize; ++i)
        dwChecksum += pImage[i];
    for (size_t i = 0; i < sizeof(dwChecksum); ++i)
        pInfo[i] = static_cast<BYTE>(dwChecksum >> (8 * i));
    std::memcpy(pInfo + sizeof(dwChecksum), pImage, kIdentifierBytes);
    *pdwCapacity = kInfoBlockSize;
    return 0;
}

DWORD FirmwareUpdate::Flash(const Image &master, const Image &slave, DWORD dwFlashTimeout) const
{
    struct Send {
        const BYTE *data;
        DWORD size;
        const WCHAR *failure;
    };
    const Send sends[] = {
        {master.data, master.size,
         u"WriteFirmware failed because SendFlashRAM(MasterBuffer) failed with %d"},
        {master.info, master.infoSize,
         u"WriteFirmware failed because SendFlashRAM(MasterBuffer2) failed with %d"},
        {slave.data, slave.size,
         u"WriteFirmware failed because SendFlashRAM(SlaveBuffer) failed with %d"},
        {slave.info, slave.infoSize,
         u"WriteFirmware failed because SendFlashRAM(SlaveBuffer2) failed with %d"},
    };
    // With no slave, only the first two entries are sent: the master image and its block.
    const size_t sendCount = slave.size != 0 ? 4 : 2;
    CommandTimeoutScope flash(scanner_, dwFlashTimeout);
    // Sending stops at the first failure, so nothing after the failed part is sent, and that
    // command's engine error is returned.
    for (size_t i = 0; i < sendCount; ++i) {
        const Send &send = sends[i];
        if (!scanner_.SendFlashRAMAuto(send.data, send.size)) {
            const DWORD dwResult = EngineErrorOf(scanner_);
            LOG_ERROR(send.failure, dwResult);
            return dwResult;
        }
    }
    return 0;
}
