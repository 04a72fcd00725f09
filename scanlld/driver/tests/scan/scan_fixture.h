/*
 * The fixture of the scan tests (preparation and read): a simulated scanner, the model's
 * driver object opened and locked on it, the current settings of a job written into the
 * settings' parameter sets, and reads of the engine's command log.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "scanlld/driver/tests/support/DriverTestBed.h"
#include "scanlld/settings/SettingsDeviceData.h"
#include "sim/engine/command.h"
#include "tests/support/RecordingLogSink.h"

namespace scanlld::test {

/* What a job's parameter set asks for. The page is 8.5 x 11 inches. */
struct JobSettings {
    bool feeder = true;
    bool duplex = false;
    BYTE imageComp = 2; /* 0 line art, 2 gray, 5 colour */
    WORD resolution = 100;
    BYTE jpegQuality = 0; /* 0: raw */
};

/* Image compositions of the window. */
constexpr BYTE kLineArt = 0;
constexpr BYTE kGray = 2;
constexpr BYTE kColour = 5;

/* The model's object; MediaCheck answers a scripted code when one is set, or throws; the
 * metadata of a piece fails when asked to. */
class ScanLLD : public TestScannerLLD
{
public:
    using TestScannerLLD::TestScannerLLD;

    bool GenerateMetaData(const WindowDescriptor &desc, DWORD dwLines, DWORD dwBytes,
                          bool bEndOfImage, BSTR *pstrMetaData, const WCHAR *szDocumentSourceID,
                          DWORD dwSenseWidth, DWORD dwSenseLength, DWORD dwSenseSize,
                          bool bBlankPage) override
    {
        if (failMetaData_)
            return false;
        return TestScannerLLD::GenerateMetaData(desc, dwLines, dwBytes, bEndOfImage, pstrMetaData,
                                                szDocumentSourceID, dwSenseWidth, dwSenseLength,
                                                dwSenseSize, bBlankPage);
    }

    DWORD MediaCheck(BYTE *pbyStatus) override
    {
        if (throwOnMediaCheck_)
            throw std::bad_alloc();
        if (scriptedMediaCheck_ == 0)
            return TestScannerLLD::MediaCheck(pbyStatus);
        *pbyStatus = 0x01;
        return scriptedMediaCheck_;
    }

    void scriptMediaCheck(DWORD dwResult) { scriptedMediaCheck_ = dwResult; }
    void throwOnMediaCheck(bool bThrow) { throwOnMediaCheck_ = bThrow; }
    void failMetaData(bool bFail) { failMetaData_ = bFail; }

private:
    bool failMetaData_ = false;
    DWORD scriptedMediaCheck_ = 0;
    bool throwOnMediaCheck_ = false;
};

class ScanTest : public ::testing::Test
{
protected:
    using WD = WindowDescriptor::Desc;
    using Command = std::pair<uint8_t, uint16_t>;

    explicit ScanTest(sim::Generation generation = sim::Generation::New) : bed_(generation)
    {
        driver_ = bed_.makeDriver<ScanLLD>();
    }

    void SetUp() override
    {
        ASSERT_EQ(driver_->OpenScanner(), 0u);
        ASSERT_EQ(LockWithWait(*driver_, 0), 0u);
        SetJob(JobSettings {});
        bed_.engine().clearCommandLog();
    }

    void TearDown() override { driver_.reset(); }

    CScannerSettings_SR &Settings() { return *driver_->m_pSettings; }

    /* Parameter set 1, 2 or 3. */
    ScanParameterSet &Set(int n)
    {
        CScannerSettings_SR &settings = Settings();
        return n == 3 ? settings.m_Set3 : n == 2 ? settings.m_Set2 : settings.m_Set1;
    }

    /* Writes the job's window into a parameter set. */
    void SetJob(const JobSettings &job, int n = 1)
    {
        constexpr DWORD kWidthInches1200 = 8500 * 12 / 10;
        constexpr DWORD kLengthInches1200 = 11000 * 12 / 10;
        WindowDescriptor &window = Set(n).window;
        const DWORD pixels = kWidthInches1200 * job.resolution / 1200;
        const DWORD lines = kLengthInches1200 * job.resolution / 1200;
        DWORD bytesPerLine = pixels;
        if (job.imageComp == kColour)
            bytesPerLine = pixels * 3;
        else if (job.imageComp == kLineArt)
            bytesPerLine = pixels / 8;
        window.set(WD::XRes, job.resolution);
        window.set(WD::YRes, job.resolution);
        window.set(WD::XStart, DWORD {0});
        window.set(WD::YStart, DWORD {0});
        window.set(WD::Width, kWidthInches1200);
        window.set(WD::Length, kLengthInches1200);
        window.set(WD::ImageComp, job.imageComp);
        window.set(WD::BitsPerChannel, BYTE {job.imageComp == kLineArt ? BYTE {1} : BYTE {8}});
        window.set(WD::PixelNum, static_cast<WORD>(bytesPerLine & 0xFFFF));
        window.set(WD::HiBytePixelNum, static_cast<BYTE>(bytesPerLine >> 16));
        window.set(WD::LineNum, static_cast<WORD>(lines & 0xFFFF));
        window.set(WD::HiByteLineNum, static_cast<BYTE>(lines >> 16));
        window.set(WD::CompressType, BYTE {job.jpegQuality ? BYTE {1} : BYTE {0}});
        window.set(WD::CompressArg, BYTE {job.jpegQuality ? BYTE {1} : BYTE {0}});
        window.set(WD::JPEGQuality, job.jpegQuality);
        window.set(WD::ADF, BYTE {job.feeder ? BYTE {0x80} : BYTE {0}});
        window.set(WD::SetCapEx1, BYTE {job.duplex ? BYTE {0x10} : BYTE {0}});
        window.set(WD::PagesPerJob, BYTE {0});
    }

    /* An inquiry byte as the driver sees it (the copy taken at open). */
    static void SetInquiry(RecordField<BYTE> field, BYTE value) { g_InquiryCopy.set(field, value); }

    /* Marks the background raster as taken for set 1's window, so no background scan runs. */
    void BackgroundKnown()
    {
        const WindowDescriptor &window = Set(1).window;
        driver_->m_Job.m_wBgXRes = window.get(WD::XRes);
        driver_->m_Job.m_byBgImageComp = window.get(WD::ImageComp);
        driver_->m_Job.m_byBgCapFlags = window.get(WD::SetCapEx1) & 0x98;
    }

    /* The engine answers image READs with a flat level, front then back in turn. */
    void ServeBackground(uint8_t front, uint8_t back)
    {
        auto reads = std::make_shared<int>(0);
        bed_.engine().setHandler(
            sim::opcode::kReadNew, sim::dtc::kImage,
            [reads, front, back](const sim::Command &command, std::span<const uint8_t>) {
                sim::Reply reply;
                reply.data.assign(command.length, (*reads)++ % 2 == 0 ? front : back);
                return reply;
            });
    }

    /* PrepareScan with a media check asked for; the media status stays in media_. */
    DWORD Prepare()
    {
        media_ = 1;
        return driver_->PrepareScan(&media_);
    }

    /* (opcode, data type) of every command since the log was cleared. */
    std::vector<Command> Commands() const
    {
        std::vector<Command> commands;
        for (const sim::CommandRecord &record : bed_.engine().commandLog())
            commands.emplace_back(record.opcode, record.dataType);
        return commands;
    }

    size_t CountOf(Command command) const
    {
        const std::vector<Command> commands = Commands();
        return static_cast<size_t>(std::count(commands.begin(), commands.end(), command));
    }

    /* The data of the engine's last SEND of a data type, behind the New block's 4-byte head. */
    std::vector<uint8_t> SentBlock(uint16_t dataType) const
    {
        auto block = bed_.engine().block(dataType);
        if (!block || block->size() < 4)
            return {};
        return std::vector<uint8_t>(block->begin() + 4, block->end());
    }

    DriverTestBed bed_;
    std::unique_ptr<ScanLLD> driver_;
    BYTE media_ = 0;
};

/* The driver's feature in the log. */
inline const std::u16string kScanDriverFeature = u"ZBR PQMT LLD";

/* The driver's error lines, captured from construction on. */
inline std::shared_ptr<RecordingLogSink> CaptureScanErrors()
{
    auto sink = RecordingLogSink::install();
    RecordingLogSink::setLevel(kScanDriverFeature, LOG_ENTRY_ERROR);
    return sink;
}

inline std::vector<std::u16string> ErrorLines(const RecordingLogSink &sink)
{
    return sink.texts(kScanDriverFeature);
}

} // namespace scanlld::test
