/*
 * CSorrelInterface: the generic READ of both generations, the image-data READ with its
 * end-of-page rules, and every builder that reads a record or a block from the engine.
 *
 * Decisions:
 * - The classic READ announces its length in 24 bits: a length of 16 MiB or more is refused
 *   without I/O (SR_ERR_WRONG_PARAMETER, the caller passed a buffer the command cannot
 *   describe), with the outcome members set as after a failed command, so no earlier sense
 *   data is taken for this command's.
 * - Every output is taken from the bytes that arrived (m_dwDataTransferred): the fixed-size
 *   READs read into zeroed blocks and records, so a short answer never passes stale bytes on.
 * - An image READ that brings fewer bytes than it asked, or than its end-of-page sense calls
 *   valid, fails with SR_ERR_COMMUNICATION, no valid bytes and the end-of-page flag as it came
 *   in: the engine counts the missing bytes as sent, so no later READ brings them, and a
 *   piece taken as it came would shift every later line of the side.
 * - Outputs given as null pointers are not written.
 * - A builder's dump of what it read is written only when the READ succeeded.
 * - The New NVRAM answer must hold the whole record behind its head; a shorter block fails the
 *   builder with SR_ERR_COMMUNICATION and a cleared record.
 * - The dark-reference rule of the New background raster runs only on a successful READ.
 */
#include "scanlld/sorrel/CSorrelInterface.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <vector>

#include "scanlld/sorrel/SorrelNewBlocks.h"

namespace {

/* Sense of an end of page, a blank page or a JPEG marker pause. */
constexpr BYTE kSenseKeyMask = 0x0F;
constexpr BYTE kSenseKeyMediumError = 3;
constexpr BYTE kSenseILI = 0x20;
constexpr BYTE kEndOfPageASC = 0x80;
constexpr BYTE kEndOfPageASCQ = 0x04;
constexpr BYTE kBlankPageASCQ = 0x21;
constexpr BYTE kMarkerASCQ = 0x22;

/* The background raster's dark-reference rule. */
constexpr DWORD kRasterSamples = 20;
constexpr BYTE kDarkLevel = 64;

/* The button status dump, after the level test of the logging macros. */
void dumpButtonStatus(const CSorrelInterface &scanner, const SorrelButtonStatus &status)
{
    if (!(scanner._getDataFlag() & LOG_ENTRY_INFO) || !scanner.GetLogObject())
        return;
    scanner._LogDataFmtInfo(u"\nStatus: 0x%02X", status.get(SorrelButtonStatus::Status));
    scanner._LogDataFmtInfo(u"Index: %s",
                            FormatBytesForLog(status.bytes + SorrelButtonStatus::Index.offset,
                                              SorrelButtonStatus::Index.length)
                                .c_str());
    scanner._LogDataFmtInfo(u"Func Num: 0x%02X\n\n", status.get(SorrelButtonStatus::FuncNum));
}

template<typename T> void setOutput(T *output, T value)
{
    if (output)
        *output = value;
}

} // namespace

BOOL CSorrelInterface::Read(BYTE dataType, WORD /* qualifier */, BYTE *buffer, DWORD length)
{
    LOG_INFO(u"Read Entered");
    LOGDATA_INFO(u"Data Type: 0x%02X", dataType);
    LOGDATA_INFO(u"Data Type Qualifier: 0x%04X", SR_READ_QUALIFIER);
    const BOOL result
        = classicTransfer(SR_OP_READ, dataType, SR_READ_QUALIFIER, buffer, length, SR_DIR_READ);
    if (length < kClassicTransferLimit)
        LOGDATA_INFO(u"%s", FormatBytesForLog(buffer, m_dwDataTransferred).c_str());
    LOG_INFO(u"Read Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::ReadNew(WORD dataType, BYTE *buffer, DWORD length)
{
    LOG_INFO(u"Read Entered");
    LOGDATA_INFO(u"Data Type: 0x%02X", dataType);
    LOGDATA_INFO(u"Data size: 0x%04X", length);
    const BOOL result = newTransfer(SR_OP_READ_NEW, dataType, buffer, length, SR_DIR_READ);
    LOGDATA_INFO(u"%s", FormatBytesForLog(buffer, m_dwDataTransferred).c_str());
    LOG_INFO(u"Read Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::ReadImageData(BYTE *buffer, DWORD length, DWORD *validLength,
                                     BYTE *endOfPage, DWORD *pixels, DWORD *lines, DWORD *bytes,
                                     DWORD *commandInfo, BYTE *marker)
{
    LOG_INFO(u"ReadImageData Entered.");
    BOOL result = m_bNewProtocol ? ReadNew(SR_DTC_IMAGE, buffer, length)
                                 : Read(SR_DTC_IMAGE, SR_READ_QUALIFIER, buffer, length);
    DWORD valid = result ? length : 0;
    BYTE endFlag = result ? 0 : endOfPage ? *endOfPage : 0;
    BYTE markerFlag = 0;
    if (!result) {
        const BYTE senseKey = m_SenseData.get(SorrelSenseData::SenseKey);
        const BYTE ascq = m_SenseData.get(SorrelSenseData::ASCQ);
        const bool pageCondition
            = ((senseKey & kSenseKeyMask) == kSenseKeyMediumError || (senseKey & kSenseILI))
            && m_SenseData.get(SorrelSenseData::ASC) == kEndOfPageASC
            && (ascq == kEndOfPageASCQ || ascq == kBlankPageASCQ || ascq == kMarkerASCQ);
        if (pageCondition) {
            /* The residue counts from the start of the piece on a first read and from its end
             * once the caller has seen the end of the page. */
            const DWORD residue = m_SenseData.get(SorrelSenseData::InfoBytes);
            valid = length;
            if (residue <= length)
                valid = endFlag ? length - residue : residue;
            setOutput(pixels, m_SenseData.counter24(SorrelSenseData::FirstCounter));
            setOutput(lines, m_SenseData.counter24(SorrelSenseData::SecondCounter));
            setOutput(bytes, m_SenseData.get(SorrelSenseData::ThirdCounter));
            if (ascq == kMarkerASCQ) {
                markerFlag = 1;
                result = TRUE;
            } else {
                endFlag = 1;
                result = ascq == kEndOfPageASCQ;
            }
        }
    }
    if (m_dwDataTransferred < valid) {
        LOG_ERROR(u"ReadImageData failed because %u of %u bytes arrived", m_dwDataTransferred,
                  valid);
        m_nLastError = SR_ERR_COMMUNICATION;
        result = FALSE;
        valid = 0;
        endFlag = endOfPage ? *endOfPage : 0;
        markerFlag = 0;
    }
    setOutput(validLength, valid);
    setOutput(endOfPage, endFlag);
    setOutput(marker, markerFlag);
    setOutput(commandInfo, m_SenseData.get(SorrelSenseData::CommandInfo));
    LOG_INFO(u"ReadImageData Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::ReadLampStatus(BYTE *status)
{
    LOG_INFO(u"ReadLampStatus Entered.");
    BYTE lamp = 0;
    const BOOL result = Read(SR_DTC_LAMP, SR_READ_QUALIFIER, &lamp, sizeof lamp);
    setOutput(status, lamp);
    if (result)
        LOG_INFO(u"Lamp Status: 0x%02X", lamp);
    LOG_INFO(u"ReadLampStatus Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::ReadLampStatusNew(BYTE *status)
{
    LOG_INFO(u"ReadLampStatus Entered.");
    BYTE block[5] {};
    const BOOL result = ReadNew(SR_DTC_LAMP, block, sizeof block);
    setOutput(status, block[4]);
    if (result)
        LOG_INFO(u"Lamp Status: 0x%02X", block[4]);
    LOG_INFO(u"ReadLampStatus Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::ReadCalibrationFormat(SorrelCalibrationFormat &format)
{
    LOG_INFO(u"ReadCalibrationFormat Entered.");
    format.clear();
    const BOOL result
        = Read(SR_DTC_CALIBRATION, SR_READ_QUALIFIER, format.bytes, SorrelCalibrationFormat::kSize);
    SwapSorrelCalibrationFormat(format);
    if (result)
        LOGDATA_INFO(u"%s", format.Dump().c_str());
    LOG_INFO(u"ReadCalibrationFormat Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::ReadCalibrationFormatNew(SorrelCalibrationFormat &format)
{
    LOG_INFO(u"ReadCalibrationFormat Entered.");
    BYTE block[kNewReadRecordOffset + SorrelCalibrationFormat::kSize] {};
    const BOOL result = ReadNew(SR_DTC_CALIBRATION, block, sizeof block);
    RecordFromNewReadBlock(block, m_dwDataTransferred, format);
    SwapSorrelCalibrationFormat(format);
    return result;
}

BOOL CSorrelInterface::ReadNVRAM(SorrelNVMData &nvm)
{
    LOG_INFO(u"ReadNVRAM Entered.");
    nvm.clear();
    const BOOL result = Read(SR_DTC_READ_NVRAM, SR_READ_QUALIFIER, nvm.bytes, SorrelNVMData::kSize);
    SwapSorrelNVMData(nvm);
    if (result)
        LOGDATA_INFO(u"%s", nvm.Dump().c_str());
    LOG_INFO(u"ReadNVRAM Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::ReadNVRAMNew(SorrelNVMData &nvm)
{
    LOG_INFO(u"ReadNVRAM Entered.");
    nvm.clear();
    BYTE head[kNVMReadHeadSize] {};
    BOOL result = ReadNew(SR_DTC_READ_NVRAM, head, sizeof head);
    const WORD size = NVMReadBlockSize(head);
    if (!result || size <= kNVMReadHeadSize)
        return result;

    std::vector<BYTE> block;
    try {
        block.resize(size);
    } catch (const std::bad_alloc &) {
        return FALSE;
    }
    result = ReadNew(SR_DTC_READ_NVRAM, block.data(), size);
    if (result && !NVMDataFromReadBlock(block.data(), m_dwDataTransferred, nvm)) {
        m_nLastError = SR_ERR_COMMUNICATION;
        result = FALSE;
    }
    return result;
}

BOOL CSorrelInterface::ReadDuplexTransferMode(BYTE (&record)[7])
{
    LOG_INFO(u"ReadDuplexTransferMode Entered.");
    std::fill(std::begin(record), std::end(record), BYTE {0});
    const BOOL result = ReadNew(SR_DTC_DUPLEX_TRANSFER_MODE, record, sizeof record);
    LOG_INFO(u"ReadDuplexTransferMode Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::ReadBackgroundRaster(BYTE *buffer, DWORD length)
{
    LOG_INFO(u"ReadBackgroundRaster Entered.");
    const BOOL result = Read(SR_DTC_BACKGROUND_RASTER, SR_READ_QUALIFIER, buffer, length);
    if (result)
        LOGDATA_INFO(u"\nBackground Raster: %s",
                     FormatBytesForLog(buffer, m_dwDataTransferred).c_str());
    LOG_INFO(u"ReadBackgroundRaster Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::ReadBackgroundRasterNew(BYTE *buffer, DWORD length)
{
    LOG_INFO(u"ReadBackgroundRaster Entered.");
    const BOOL result = ReadNew(SR_DTC_BACKGROUND_RASTER, buffer, length);
    if (result) {
        LOGDATA_INFO(u"\nBackground Raster: %s",
                     FormatBytesForLog(buffer, m_dwDataTransferred).c_str());
        /* Outside the feeder, a raster without one dark sample reads as black when the dark
         * reference of the inquiry (its last three levels) is dark. */
        if (buffer && m_bNoFeederWindow && length >= kRasterSamples) {
            const DWORD step = length / kRasterSamples;
            bool dark = false;
            for (size_t at = step; at < length && !dark; at += step)
                dark = buffer[at] < kDarkLevel;
            const unsigned reference
                = (unsigned {m_abyInqLevels[6]} + m_abyInqLevels[7] + m_abyInqLevels[8]) / 3;
            if (!dark && reference < kDarkLevel)
                std::fill(buffer, buffer + length, BYTE {0});
        }
    }
    LOG_INFO(u"ReadBackgroundRaster Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::ReadButtonStatus(SorrelButtonStatus &status)
{
    LOG_INFO(u"ReadButtonStatus Entered.");
    status.clear();
    const BOOL result
        = Read(SR_DTC_BUTTON_STATUS, SR_READ_QUALIFIER, status.bytes, SorrelButtonStatus::kSize);
    if (result)
        dumpButtonStatus(*this, status);
    LOG_INFO(u"ReadButtonStatus Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::ReadButtonStatusNew(SorrelButtonStatus &status)
{
    LOG_INFO(u"ReadButtonStatus Entered.");
    BYTE block[kNewReadRecordOffset + SorrelButtonStatus::kSize] {};
    const BOOL result = ReadNew(SR_DTC_BUTTON_STATUS, block, sizeof block);
    RecordFromNewReadBlock(block, m_dwDataTransferred, status);
    if (result)
        dumpButtonStatus(*this, status);
    LOG_INFO(u"ReadButtonStatus Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::ReadLCDStringInfoHeaderNew(BYTE (&header)[20])
{
    LOG_INFO(u"ReadLCDStringInfoHeaderNew Entered.");
    std::fill(std::begin(header), std::end(header), BYTE {0});
    const BOOL result = ReadNew(SR_DTC_LCD_STRING_INFO_HEADER, header, sizeof header);
    SwapLCDStringInfoHeader(header);
    LOG_INFO(u"ReadLCDStringInfoHeaderNew Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::ReadLCDSpecifyStringDataAllNew(BYTE *buffer, DWORD length)
{
    LOG_INFO(u"ReadLCDSpecifyStringDataAllNew Entered.");
    /* The string data are asked in 16 bits, as the driver sizes them. */
    const BOOL result = ReadNew(SR_DTC_LCD_STRING_DATA, buffer, WORD(length));
    if (result)
        SwapLCDStringData(buffer, m_dwDataTransferred);
    LOG_INFO(u"ReadLCDSpecifyStringDataAllNew Exit. [%s]", FormatBoolForLog(result));
    return result;
}

BOOL CSorrelInterface::ReadCalibrationStepCountNew(DWORD *count)
{
    BYTE block[8] {};
    if (!ReadNew(SR_DTC_CALIBRATION_STEPS, block, sizeof block))
        return FALSE;
    /* Four base-16 digits, most significant first. */
    setOutput<DWORD>(count, 4096u * block[4] + 256u * block[5] + 16u * block[6] + block[7]);
    return TRUE;
}

BOOL CSorrelInterface::CalibrationStepNew()
{
    if (!m_bCalibrationStepRunning) {
        std::vector<BYTE> step = BuildCalibrationStepBlockNew();
        const BOOL started
            = SendNew(SR_DTC_CALIBRATION, step.data(), static_cast<DWORD>(step.size()));
        m_bCalibrationStepRunning = started ? 1 : 0;
        if (!started)
            return FALSE;
    }
    BYTE status[8] {};
    if (!ReadNew(SR_DTC_CALIBRATION_STATUS, status, sizeof status))
        return FALSE;
    if (status[4] == 0)
        m_bCalibrationStepRunning = 0;
    return TRUE;
}
