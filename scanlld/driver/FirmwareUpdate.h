/*
 * FirmwareUpdate: the work of a driver object's firmware update: where the client's images lie
 * in its buffer (read from their description document), the identity checks of the images,
 * their information blocks, the firmware commands that flash them, and the default images
 * compiled into the driver library.
 *
 * Decisions:
 * - The description's sizes and offsets are read as _wtoi reads them, but the buffer location
 *   check is done in 64 bits, so no combination of values (large ones included) lets an image
 *   start or end outside the client's buffer. A null buffer holds no image.
 * - The image checks and the information block can be asked on their own: they refuse an
 *   image of 32 bytes or less, a null image (false) and an image too short for its
 *   identifiers or a null block (0x8005) instead of reading past it.
 * - A firmware command that failed without leaving an engine error answers 0x8002, so a failed
 *   update never reads as success.
 * - The driver object keeps the order of the steps (WriteFirmware, CheckFirmwareBuffers,
 *   BuildFirmwareInfo, FlashFirmware, each overridable): this class only does each step's
 *   work, so a model that overrides one step changes that step alone.
 *
 * Ownership: owned by the driver object, whose command interface it borrows for its lifetime.
 * Thread rule: the driver's (one call at a time).
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/oleaut/bstr.h"

#include "scanlld/driver/DriverLogUser.h"
#include "scanlld/sorrel/CSorrelInterface.h"

class FirmwareUpdate : private DriverLogUser
{
public:
    /* The capacity of an information block's buffer. */
    static constexpr DWORD kInfoCapacity = 100;

    /* One image of an update and the information block sent after it. */
    struct Image {
        const BYTE *data = nullptr;
        DWORD size = 0;
        BYTE info[kInfoCapacity] = {};
        DWORD infoSize = kInfoCapacity;
    };

    /* An image compiled into the driver library (a resource of type "BINARY"), locked while
     * this object lives. An id of 0 is no image. */
    class LibraryImage
    {
    public:
        LibraryImage(HMODULE module, UINT id);
        ~LibraryImage();
        LibraryImage(const LibraryImage &) = delete;
        LibraryImage &operator=(const LibraryImage &) = delete;

        /* The library holds the resource (its data may still not be locked). */
        bool Found() const { return found_; }
        const BYTE *Data() const { return data_; }
        DWORD Size() const { return size_; }

    private:
        HGLOBAL loaded_ = nullptr;
        const BYTE *data_ = nullptr;
        DWORD size_ = 0;
        bool found_ = false;
    };

    FirmwareUpdate(const CZBRBaseLLD &owner, CSorrelInterface &scanner);

    /* The master and slave image that the description strFirmware places in the buffer pIn of
     * stSizeIn bytes (no slave image, size 0, when the model has none): 0, or 0x8006 (logged)
     * for a bad description or location. */
    DWORD LocateImages(PVOID pIn, SIZE_T stSizeIn, BSTR strFirmware, Image &master,
                       Image &slave) const;
    /* The master image carries the master's name and a slave image (size not 0) the slave's
     * name and the master's identifiers; false (logged) otherwise. */
    bool CheckImages(const BYTE *pMaster, DWORD dwMasterSize, const BYTE *pSlave,
                     DWORD dwSlaveSize) const;
    /* The 10-byte information block of an image (checksum, then its identifiers): 0, 15 when
     * *pdwCapacity is below 10, 0x8005 for a null or too short image or a null block. */
    static DWORD BuildInfo(const BYTE *pImage, DWORD dwImageSize, BYTE *pInfo, DWORD *pdwCapacity);
    /* Sends the master image and its block, then the slave's when its size is not 0, with the
     * flash time-out: 0, or the engine's error of the failed command (logged). */
    DWORD Flash(const Image &master, const Image &slave, DWORD dwFlashTimeout) const;

private:
    CSorrelInterface &scanner_;
};
