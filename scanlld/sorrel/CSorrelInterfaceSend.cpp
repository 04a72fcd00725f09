/*
 * CSorrelInterface: the generic SEND of both generations and every builder that sends a block
 * to the engine.
 *
 * Decisions:
 * - A block the command cannot carry is refused without I/O with SR_ERR_WRONG_PARAMETER and the
 *   outcome members set as after a failed command: a classic SEND of 16 MiB or more (its length
 *   is 24 bits), a New block whose length field cannot hold its size or that cannot be
 *   allocated (or firmware without a buffer), and LCD display data whose announced entries do
 *   not fit the caller's buffer.
 * - The classic matrix and NVRAM builders leave the caller's data in wire order, as the driver
 *   expects of them; the New builders send copies.
 * - Only the classic gamma builder sends straight from the caller's tables; a write never
 *   changes its buffer.
 */
#include "scanlld/sorrel/CSorrelInterface.h"

#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "scanlld/sorrel/SorrelByteOrder.h"
#include "scanlld/sorrel/SorrelNewBlocks.h"

namespace {

// Qualifier words passed as the classic SEND's second argument. The matrix, NVRAM and truncation
// values are used only by the classic builders here. The Flash RAM value is also logged by the New
// builder, although SendNew takes no qualifier.
constexpr WORD kMatrixQualifier = 0x0D0A;
constexpr WORD kNVRAMQualifier = 0x12;
constexpr WORD kFlashRAMQualifier = 2;
constexpr WORD kTruncLenQualifier = 1;
/* The matrix is sent when the inquiry lacks this AbilityEx3 bit, with a note in the log. */
constexpr BYTE kMatrixAbility = 0x10;

/* A New block, or an empty one when it cannot be allocated. */
std::vector<BYTE> allocateBlock(const std::function<std::vector<BYTE>()> &build)
{
    // Only std::bad_alloc is caught, so any other exception from the builder propagates. Callers
    // treat an empty result as a refusal, so a builder that returned an empty vector by itself
    // would be refused the same way.
    try {
        return build();
    } catch (const std::bad_alloc &) {
        return {};
    }
}

} // namespace

// Every classic builder below ends here. The whole buffer is logged first, then the data type and
// qualifier go to classicTransfer as a write, which owns the length limit and the outcome members.
BOOL CSorrelInterface::Send(BYTE dataType, WORD qualifier, BYTE *buffer, DWORD length)
{
    LOG_INFO(u"Send Entered");
    LOGDATA_INFO(u"%s", FormatBytesForLog(buffer, length).c_str());
    const BOOL result
        = classicTransfer(SR_OP_SEND, dataType, qualifier, buffer, length, SR_DIR_WRITE);
    LOG_INFO(u"Send Exit. [%s]", FormatBoolForLog(result));
    return result;
}

// Every New builder ends here, with its block already built. There is no qualifier, the data type
// is a WORD, and the block goes to newTransfer as a write.
BOOL CSorrelInterface::SendNew(WORD dataType, BYTE *buffer, DWORD length)
{
    LOG_INFO(u"Send Entered");
    LOGDATA_INFO(u"%s", FormatBytesForLog(buffer, length).c_str());
    const BOOL result = newTransfer(SR_OP_SEND_NEW, dataType, buffer, length, SR_DIR_WRITE);
    LOG_INFO(u"Send Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::SendIPNew(const BYTE (&block)[36])
{
    LOG_INFO(u"SendIPNew Entered.");
    BOOL result = FALSE;
    // Without the New protocol nothing is built or sent and FALSE comes back. Unlike the refusals
    // below, refuseCommand is not called here, so the outcome members keep whatever the previous
    // command left.
    if (m_bNewProtocol) {
        std::vector<BYTE> data = BuildImageProcessingBlockNew(block);
        result = SendNew(SR_DTC_IMAGE_PROCESSING, data.data(), static_cast<DWORD>(data.size()));
    }
    LOG_INFO(u"SendIPNew Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::SendGammaTables(const BYTE *red, const BYTE *green, const BYTE *blue,
                                       DWORD size)
{
    LOG_INFO(u"SendGammaTables Entered.");
    const BYTE *const tables[] = {red, green, blue};
    BOOL result = TRUE;
    // Channels 0, 1 and 2 (red, green, blue) become the qualifier. The loop stops at the first
    // failing channel, so a failure on green leaves red already sent and blue never sent. The
    // const_cast only satisfies Send's BYTE* parameter.
    for (WORD channel = 0; channel < 3 && result; ++channel)
        result = Send(SR_DTC_GAMMA, channel, const_cast<BYTE *>(tables[channel]), size);
    LOG_INFO(u"SendGammaTables Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::SendGammaTablesNew(const BYTE *red, const BYTE *green, const BYTE *blue,
                                          DWORD size)
{
    LOG_INFO(u"SendGammaTables Entered.");
    const BYTE *const tables[] = {red, green, blue};
    BOOL result = TRUE;
    for (WORD channel = 0; channel < 3 && result; ++channel) {
        std::vector<BYTE> data
            = allocateBlock([&] { return BuildGammaBlockNew(tables[channel], size, channel); });
        if (data.empty()) {
            refuseCommand();
            result = FALSE;
        } else {
            result = SendNew(SR_DTC_GAMMA, data.data(), static_cast<DWORD>(data.size()));
        }
    }
    LOG_INFO(u"SendGammaTables Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::SendMatrix(WORD (&matrix)[9])
{
    LOG_INFO(u"SendMatrix Entered.");
    if (!(m_SorrelInq.get(SorrelInq::AbilityEx3) & kMatrixAbility))
        LOG_INFO(u"SendMatrix Not Supported");
    // The caller's array is rewritten in place: each WORD's storage receives its big-endian bytes,
    // so 0x0123 ends up stored as bytes 01 23 whatever the host order. It stays that way after the
    // call, and on a little-endian host a second call would swap the bytes back.
    for (WORD &value : matrix) {
        BYTE wire[2];
        putBE16(wire, value);
        std::memcpy(&value, wire, sizeof wire);
    }
    const BOOL result
        = Send(SR_DTC_MATRIX, kMatrixQualifier, reinterpret_cast<BYTE *>(matrix), sizeof matrix);
    LOG_INFO(u"SendMatrix Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::SendMatrixNew(const WORD (&matrix)[9])
{
    LOG_INFO(u"SendMatrix Entered.");
    // The 18 bytes are copied in host memory order into a local array, so BuildMatrixBlockNew gets
    // raw bytes and the caller's matrix is left untouched.
    BYTE values[sizeof matrix];
    std::memcpy(values, matrix, sizeof matrix);
    std::vector<BYTE> data = BuildMatrixBlockNew(values);
    const BOOL result = SendNew(SR_DTC_MATRIX, data.data(), static_cast<DWORD>(data.size()));
    LOG_INFO(u"SendMatrix Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::SendNVRAM(SorrelNVMData &nvm)
{
    LOG_INFO(u"SendNVRAM Entered.");
    // The dump is taken before SwapSorrelNVMData converts the caller's record in place, so the log
    // shows host order. The record is not converted back after the SEND.
    LOGDATA_INFO(u"%s", nvm.Dump().c_str());
    SwapSorrelNVMData(nvm);
    const BOOL result = Send(SR_DTC_SEND_NVRAM, kNVRAMQualifier, nvm.bytes, SorrelNVMData::kSize);
    LOG_INFO(u"SendNVRAM Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::SendNVRAMNew(const SorrelNVMData &nvm)
{
    LOG_INFO(u"SendNVRAMNew Entered.");
    LOGDATA_INFO(u"%s", nvm.Dump().c_str());
    // This is a fixed-size stack block. BuildNVMSendBlockNew fills it from a const reference, so
    // the caller's record keeps its host order.
    BYTE block[kNVMSendBlockNewSize];
    BuildNVMSendBlockNew(nvm, block);
    const BOOL result = SendNew(SR_DTC_SEND_NVRAM, block, sizeof block);
    LOG_INFO(u"SendNVRAMNew Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::SendPaperControlNew(BYTE action)
{
    LOG_INFO(u"SendPaperControlNew Entered.");
    std::vector<BYTE> data = BuildPaperControlBlockNew(action);
    const BOOL result = SendNew(SR_DTC_PAPER_CONTROL, data.data(), static_cast<DWORD>(data.size()));
    LOG_INFO(u"SendPaperControlNew Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::SendFlashRAM(BYTE *buffer, DWORD length)
{
    LOG_INFO(u"SendFlashRAM Entered.");
    LOGDATA_INFO(u"\ndtq: 0x%04X\n", kFlashRAMQualifier);
    LOGDATA_INFO(u"Flash RAM: %s", FormatBytesForLog(buffer, length).c_str());
    const BOOL result = Send(SR_DTC_FLASH_RAM, kFlashRAMQualifier, buffer, length);
    LOG_INFO(u"SendFlashRAM Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::SendFlashRAMNew(const BYTE *buffer, DWORD length)
{
    LOG_INFO(u"SendFlashRAM Entered.");
    LOGDATA_INFO(u"\ndtq: 0x%04X\n", kFlashRAMQualifier);
    LOGDATA_INFO(u"Flash RAM: %s", FormatBytesForLog(buffer, length).c_str());
    /* The block's head adds 9 bytes to what the 32-bit length must announce. */
    std::vector<BYTE> data;
    // A null buffer is accepted only with length 0. The bound keeps length + 9 within 32 bits:
    // 0xFFFFFFF6 passes and gives 0xFFFFFFFF, while 0xFFFFFFF7 is refused. Either failed check
    // leaves data empty and takes the refusal path without building anything.
    if ((buffer || length == 0) && length <= 0xFFFFFFFF - 9)
        data = allocateBlock([&] { return BuildFirmwareBlockNew(buffer, length); });
    BOOL result = FALSE;
    if (data.empty())
        refuseCommand();
    else
        result = SendNew(SR_DTC_FLASH_RAM, data.data(), static_cast<DWORD>(data.size()));
    LOG_INFO(u"SendFlashRAM Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::SendTruncLen(BOOL head, DWORD length)
{
    LOG_INFO(u"SendTruncLen Entered.");
    BYTE data[4];
    // The length is laid out low word first, each word big-endian, so 0x00012345 becomes 23 45 00
    // 01. In the extended format only the first two bytes are sent, so only the low 16 bits reach
    // the engine and 0x00012345 goes out as 23 45.
    putBE16(data, static_cast<WORD>(length));
    putBE16(data + 2, static_cast<WORD>(length >> 16));
    const BOOL result = Send(head ? SR_DTC_TRUNC_HEAD : SR_DTC_TRUNC_TAIL, kTruncLenQualifier, data,
                             m_bExtendedFormat ? 2 : 4);
    LOG_INFO(u"SendTruncLen Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::SendTruncLenNew(BOOL head, DWORD length)
{
    LOG_INFO(u"SendTruncLen Entered.");
    // Unlike the classic form, the full DWORD is handed to the builder, and there is no
    // extended-format case.
    std::vector<BYTE> data = BuildTruncLenBlockNew(length);
    const BOOL result = SendNew(head ? SR_DTC_TRUNC_HEAD : SR_DTC_TRUNC_TAIL, data.data(),
                                static_cast<DWORD>(data.size()));
    LOG_INFO(u"SendTruncLen Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::LampControl(BOOL on)
{
    LOG_INFO(u"LampControl Entered.");
    // The engine gets a single byte: 1 for any nonzero on, 0 otherwise.
    BYTE lamp = on ? 1 : 0;
    LOG_INFO(u"\nLamp: %d", lamp);
    const BOOL result = Send(SR_DTC_LAMP, 0, &lamp, sizeof lamp);
    LOG_INFO(u"LampControl Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::SendPowerSavingTime(WORD minutes)
{
    LOG_INFO(u"SendPowerSavingTime Entered.");
    LOGDATA_INFO(u"\nTime: %d", minutes);
    BYTE data[2];
    // Minutes go out big-endian with qualifier 0, so 90 is sent as 00 5A.
    putBE16(data, minutes);
    const BOOL result = Send(SR_DTC_POWER_SAVING_TIME, 0, data, sizeof data);
    LOG_INFO(u"SendPowerSavingTime Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::SendPowerSavingTimeNew(WORD minutes)
{
    LOG_INFO(u"SendPowerSavingTime Entered.");
    LOGDATA_INFO(u"\nTime: %d", minutes);
    // Both New time commands share BuildTimeBlockNew. Only the _NEW data type code tells saving
    // time from power-off time, and these codes are distinct from the classic ones.
    std::vector<BYTE> data = BuildTimeBlockNew(minutes);
    const BOOL result
        = SendNew(SR_DTC_POWER_SAVING_TIME_NEW, data.data(), static_cast<DWORD>(data.size()));
    LOG_INFO(u"SendPowerSavingTime Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::SendPowerOffTime(WORD minutes)
{
    LOG_INFO(u"SendPowerOffTime Entered.");
    LOGDATA_INFO(u"\nTime: %d", minutes);
    BYTE data[2];
    putBE16(data, minutes);
    const BOOL result = Send(SR_DTC_POWER_OFF_TIME, 0, data, sizeof data);
    LOG_INFO(u"SendPowerOffTime Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::SendPowerOffTimeNew(WORD minutes)
{
    LOG_INFO(u"SendPowerOffTime Entered.");
    LOGDATA_INFO(u"\nTime: %d", minutes);
    std::vector<BYTE> data = BuildTimeBlockNew(minutes);
    const BOOL result
        = SendNew(SR_DTC_POWER_OFF_TIME_NEW, data.data(), static_cast<DWORD>(data.size()));
    LOG_INFO(u"SendPowerOffTime Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::SendLEDNum(ULONGLONG number)
{
    LOG_INFO(u"SendLEDNum Entered.");
    /* The engine takes this number least significant byte first. */
    BYTE data[8];
    // For example, 0x0102 gives 02 01 00 00 00 00 00 00.
    for (size_t i = 0; i < sizeof data; ++i)
        data[i] = static_cast<BYTE>(number >> (8 * i));
    const BOOL result = Send(SR_DTC_LED_NUM, SR_READ_QUALIFIER, data, sizeof data);
    LOG_INFO(u"SendLEDNum Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::SendLEDNumNew(BYTE number)
{
    LOG_INFO(u"SendLEDNum Entered.");
    // Unlike the classic form's 64-bit value, the New form carries a single BYTE.
    std::vector<BYTE> data = BuildLEDNumBlockNew(number);
    const BOOL result = SendNew(SR_DTC_LED_NUM, data.data(), static_cast<DWORD>(data.size()));
    LOG_INFO(u"SendLEDNum Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::SendJPEGQuantizationTables(BYTE (&tables)[128])
{
    LOG_INFO(u"SendJPEGQuantizationTables Entered.");
    // The 128 bytes are sent straight from the caller's array, which is taken by non-const
    // reference so it can reach Send's BYTE* without a cast.
    const BOOL result = Send(SR_DTC_JPEG_QTABLES, SR_READ_QUALIFIER, tables, sizeof tables);
    LOG_INFO(u"SendJPEGQuantizationTables Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::SendJPEGQuantizationTablesNew(const BYTE (&tables)[128])
{
    LOG_INFO(u"SendJPEGQuantizationTables Entered.");
    std::vector<BYTE> data = BuildJPEGQuantizationTablesBlockNew(tables);
    const BOOL result = SendNew(SR_DTC_JPEG_QTABLES, data.data(), static_cast<DWORD>(data.size()));
    LOG_INFO(u"SendJPEGQuantizationTables Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::SendLCDDisplayData(BYTE *buffer, DWORD bufferSize)
{
    LOG_INFO(u"SendLCDDisplayData Entered.");
    // PrepareLCDDisplayData is given the caller's buffer and its size and yields the byte count to
    // send, with 0 meaning refusal. A null buffer counts as 0 without calling it. The length sent
    // is that count, not bufferSize.
    const size_t size = buffer ? PrepareLCDDisplayData(buffer, bufferSize) : 0;
    BOOL result = FALSE;
    if (size == 0)
        refuseCommand();
    else
        result = SendNew(SR_DTC_LCD_DISPLAY_DATA, buffer, static_cast<DWORD>(size));
    LOG_INFO(u"SendLCDDisplayData Exit. [%s]", FormatBoolForLog(result));
    return result;
}
