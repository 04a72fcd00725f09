/*
 * Firmware update: the information block, the image checks, the description and buffer
 * location checks (hostile values included) and the flashing against the simulated engine.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/oleaut/bstr.h"
#include "platform/text/wformat.h"

#include "scanlld/driver/FirmwareResources.h"
#include "scanlld/driver/tests/strings/StringsTestSupport.h"

namespace scanlld::test {
namespace {

using Bytes = std::vector<BYTE>;

/* An image of `size` bytes with the identifiers 1..6 and the image name at byte 8. */
Bytes makeImage(size_t size, const char *name)
{
    // The filler cycles through 40 values starting at 0x30. Bytes 0 to 5 then become 1 to 6, and
    // the name overwrites from byte 8 without a terminator, leaving bytes 6 and 7 as filler.
    // "master firmware" has 15 characters, so it fills bytes 8 to 22.
    Bytes image(size);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<BYTE>(0x30 + i % 40);
    for (BYTE i = 0; i < 6; ++i)
        image[i] = static_cast<BYTE>(i + 1);
    std::memcpy(image.data() + 8, name, std::strlen(name));
    return image;
}

// Default sizes of 64 and 48 match the Size attributes the descriptions below use.
Bytes masterImage(size_t size = 64)
{
    return makeImage(size, "master firmware");
}

Bytes slaveImage(size_t size = 48)
{
    return makeImage(size, "slave firmware");
}

// Wraps the text in an owned BSTR sized by its length; it is freed when the wrapper goes.
platform::UniqueBstr bstr(const std::u16string &text)
{
    return platform::UniqueBstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

// Builds a description with only a Master element. Both attributes are inserted as text, so
// negative, non-fitting and oversized values can be tried.
std::u16string masterOnly(const char16_t *size, const char16_t *offset)
{
    return platform::formatWide(u"<Firmware><Master Size=\"%s\" Offset=\"%s\"/></Firmware>", size,
                                offset);
}

class FirmwareChecksTest : public ::testing::Test
{
protected:
    // Both resource ids are reset before the driver is made, so an id set by another test does not
    // carry over.
    void SetUp() override
    {
        /* The model has no default images, hence no slave image. */
        g_uMasterFirmwareResourceId = 0;
        g_uSlaveFirmwareResourceId = 0;
        sink = captureDriverErrors();
        driver = bed.makeDriver<StringsTestLLD>();
    }

    /* The checks run on an object marked locked that was never opened. */
    void TearDown() override
    {
        // Only an object whose device file is not open is put back to closed; an opened one keeps
        // its status.
        if (!driver->m_ScannerDevice.IsOpen())
            driver->m_ulStatus = LLD_STATUS_CLOSED;
    }

    DWORD write(const Bytes &buffer, const std::u16string &description)
    {
        auto text = bstr(description);
        return driver->WriteFirmware(const_cast<BYTE *>(buffer.data()), buffer.size(), text.get());
    }

    std::shared_ptr<RecordingLogSink> sink;
    DriverTestBed bed;
    std::unique_ptr<StringsTestLLD> driver;
};

// 33 bytes of 1 sum to 33. The block is that sum as four little-endian bytes followed by the first
// six image bytes: 10 bytes written, the capacity updated to 10, and the last two bytes untouched.
TEST_F(FirmwareChecksTest, InformationBlockIsTheChecksumAndTheIdentifiers)
{
    Bytes ones(33, 1);
    BYTE block[12];
    std::memset(block, 0xEE, sizeof block);
    DWORD capacity = 12;
    ASSERT_EQ(driver->BuildFirmwareInfo(ones.data(), 33, block, &capacity), 0u);
    EXPECT_EQ(capacity, 10u);
    EXPECT_EQ(Bytes(block, block + 12), (Bytes {33, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0xEE, 0xEE}));

    /* Little-endian, modulo 2^32, identifiers in their order. */
    Bytes image = masterImage(0x10000);
    std::fill(image.begin() + 6, image.end(), BYTE {0xFF});
    // The identifiers add 21, and the other 0xFFFA bytes of 0xFF add 16710150, giving 16710171,
    // which is 0x00FEFA1B. The expected block therefore starts 1B FA FE 00.
    DWORD sum = 1 + 2 + 3 + 4 + 5 + 6 + (0x10000 - 6) * 0xFF;
    capacity = 10;
    ASSERT_EQ(driver->BuildFirmwareInfo(image.data(), DWORD(image.size()), block, &capacity), 0u);
    EXPECT_EQ(
        Bytes(block, block + 10),
        (Bytes {BYTE(sum), BYTE(sum >> 8), BYTE(sum >> 16), BYTE(sum >> 24), 1, 2, 3, 4, 5, 6}));

    std::memset(block, 0xEE, sizeof block);
    // A capacity of 9, one short of the block, answers 15 with the capacity and the buffer
    // untouched. A null capacity pointer answers 15 too, and a 5-byte image, shorter than the six
    // identifiers, is invalid.
    capacity = 9;
    EXPECT_EQ(driver->BuildFirmwareInfo(ones.data(), 33, block, &capacity), 15u);
    EXPECT_EQ(capacity, 9u);
    EXPECT_EQ(Bytes(block, block + 12), Bytes(12, 0xEE));
    EXPECT_EQ(driver->BuildFirmwareInfo(ones.data(), 33, block, nullptr), 15u);
    capacity = 10;
    EXPECT_EQ(driver->BuildFirmwareInfo(ones.data(), 5, block, &capacity),
              LLD_ERR_INVALID_PARAMETER);
}

TEST_F(FirmwareChecksTest, ImageChecks)
{
    Bytes master = masterImage();
    Bytes slave = slaveImage();
    Bytes otherIds = slaveImage();
    // Changes byte 5, the last identifier, so the slave's identifiers no longer match the
    // master's.
    otherIds[5] = 0x60;
    Bytes badMaster = masterImage();
    badMaster[22] = 'X'; /* the last character of the name */
    Bytes badSlave = slaveImage();
    // Overwrites the first character of the slave's name.
    badSlave[8] = 'S';
    const std::u16string differentIds
        = u"WriteFirmware failed because, master and slave buffers have different IDs";
    const std::u16string masterBad = u"WriteFirmware failed because, master buffers has bad ID";
    const std::u16string slaveBad = u"WriteFirmware failed because, slave buffers has bad ID";
    struct Case {
        const char *name;
        const Bytes *master;
        DWORD masterSize;
        const Bytes *slave;
        DWORD slaveSize;
        bool accepted;
        std::u16string text;
    } cases[] = {
        {"master alone", &master, 64, nullptr, 0, true, u""},
        {"master and slave", &master, 64, &slave, 48, true, u""},
        {"bad master name", &badMaster, 64, nullptr, 0, false, masterBad},
        {"master of 32 bytes", &master, 32, nullptr, 0, false, masterBad},
        {"slave with other identifiers", &master, 64, &otherIds, 48, false, differentIds},
        {"bad slave name", &master, 64, &badSlave, 48, false, slaveBad},
        {"null slave of some size", &master, 64, nullptr, 48, false, differentIds},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The sink is cleared per case, so a message left by one case cannot satisfy the next.
        sink->clear();
        EXPECT_EQ(driver->CheckFirmwareBuffers(c.master->data(), c.masterSize,
                                               c.slave ? c.slave->data() : nullptr, c.slaveSize),
                  c.accepted);
        if (!c.accepted) {
            EXPECT_TRUE(logged(*sink, c.text));
        }
    }
}

// With the status open, exactly one message is logged, the wrong-status one. No ParseXML message
// appears for the text "not a document", so the description was never parsed.
TEST_F(FirmwareChecksTest, WrongStateIsRefusedBeforeTheDocumentIsRead)
{
    driver->m_ulStatus = LLD_STATUS_OPEN;
    EXPECT_EQ(write(masterImage(), u"not a document"), LLD_ERR_WRONG_SEQUENCE);
    EXPECT_EQ(sink->texts(kDriverFeature),
              (std::vector<std::u16string> {u"WriteFirmware failed because m_ulStatus is 1"}));
}

TEST_F(FirmwareChecksTest, BadDescriptionsAndLocationsAreRefused)
{
    /* Refused before any command: the object is marked locked but has no device. */
    driver->m_ulStatus = LLD_STATUS_LOCKED;
    const std::u16string location = u"WriteFirmware failed because, buffer location check failed";
    Bytes image = masterImage();
    Bytes badName = masterImage();
    badName[8] = 'M';
    struct Case {
        const char *name;
        std::u16string description;
        const Bytes *buffer;
        std::u16string text;
    } cases[] = {
        {"not XML", u"<Firmware>", &image, u"WriteFirmware failed because ParseXML failed"},
        {"no master", u"<Firmware><Slave Size=\"64\" Offset=\"0\"/></Firmware>", &image,
         u"WriteFirmware failed because SetContext(/Firmware/Master)"},
        {"size 32", masterOnly(u"32", u"0"), &image,
         u"WriteFirmware failed because GetAttribute(Master/Size)"},
        {"no size", u"<Firmware><Master Offset=\"0\"/></Firmware>", &image,
         u"WriteFirmware failed because GetAttribute(Master/Size)"},
        {"no offset", u"<Firmware><Master Size=\"64\"/></Firmware>", &image,
         u"WriteFirmware failed because GetAttribute(Master/Offset)"},
        {"negative offset", masterOnly(u"64", u"-1"), &image,
         u"WriteFirmware failed because GetAttribute(Master/Offset)"},
        {"size is not the buffer's", masterOnly(u"63", u"0"), &image, location},
        {"offset past the start", masterOnly(u"64", u"1"), &image, location},
        {"offset that overflows 32 bits", masterOnly(u"64", u"2147483647"), &image, location},
        {"offset beyond int", masterOnly(u"64", u"99999999999"), &image, location},
        {"size beyond int", masterOnly(u"99999999999", u"0"), &image, location},
        {"bad image name", masterOnly(u"64", u"0"), &badName,
         u"WriteFirmware failed because, master buffers has bad ID"},
    };
    // Each bad description or buffer answers invalid XML value and logs the message for its own
    // step. A size of 32 is refused by the attribute read itself, the same way as a missing size.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sink->clear();
        EXPECT_EQ(write(*c.buffer, c.description), LLD_ERR_INVALID_XML_VALUE);
        EXPECT_TRUE(logged(*sink, c.text));
    }
    // A null buffer with a well-formed description is refused with the same code.
    EXPECT_EQ(driver->WriteFirmware(nullptr, 64, bstr(masterOnly(u"64", u"0")).get()),
              LLD_ERR_INVALID_XML_VALUE);
}

TEST_F(FirmwareChecksTest, SlaveLocationsAreCheckedWhenTheModelHasASlaveImage)
{
    // With a slave image id set, a Slave element becomes required and is checked against the same
    // 112-byte buffer.
    g_uSlaveFirmwareResourceId = IDR_BINARY_SLAVE_FIRMWARE;
    driver->m_ulStatus = LLD_STATUS_LOCKED;
    Bytes pair = masterImage();
    Bytes slave = slaveImage();
    // The worked overlaps for the cases below: a slave at 63 shares byte 63 with the master at 0
    // to 63, and a master at 47 covers 47 to 110 over the slave at 0 to 47. A slave at 65 ends at
    // 113, past the 112 bytes.
    pair.insert(pair.end(), slave.begin(), slave.end()); /* 64 + 48 bytes */
    auto both
        = [](const char16_t *masterOffset, const char16_t *slaveSize, const char16_t *slaveOffset) {
              return platform::formatWide(u"<Firmware><Master Size=\"64\" Offset=\"%s\"/>"
                                          u"<Slave Size=\"%s\" Offset=\"%s\"/></Firmware>",
                                          masterOffset, slaveSize, slaveOffset);
          };
    const std::u16string location = u"WriteFirmware failed because, buffer location check failed";
    struct Case {
        const char *name;
        std::u16string description;
        std::u16string text;
    } cases[] = {
        {"no slave", masterOnly(u"64", u"0"),
         u"WriteFirmware failed because SetContext(/Firmware/Slave)"},
        {"slave of 32 bytes", both(u"0", u"32", u"64"),
         u"WriteFirmware failed because GetAttribute(Slave/Size)"},
        {"slave without offset",
         u"<Firmware><Master Size=\"64\" Offset=\"0\"/><Slave Size=\"48\"/></Firmware>",
         u"WriteFirmware failed because GetAttribute(Slave/Offset)"},
        {"slave inside the master", both(u"0", u"48", u"63"), location},
        {"master inside the slave", both(u"47", u"48", u"0"), location},
        {"neither at 0", both(u"1", u"48", u"65"), location},
        {"slave past the end", both(u"0", u"48", u"65"), location},
        {"slave offset that overflows", both(u"0", u"48", u"2147483647"), location},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sink->clear();
        EXPECT_EQ(write(pair, c.description), LLD_ERR_INVALID_XML_VALUE);
        EXPECT_TRUE(logged(*sink, c.text));
    }
}

/* Flashing against the engine, locked. */
class FirmwareFlashTest : public FirmwareChecksTest
{
protected:
    // Opens and locks so commands reach the engine. The log is cleared afterwards, so the counts
    // cover the write alone.
    void SetUp() override
    {
        FirmwareChecksTest::SetUp();
        ASSERT_EQ(driver->OpenScanner(), 0u);
        ASSERT_EQ(LockWithWait(*driver, 0), 0u);
        bed.engine().clearCommandLog();
    }

    // Replaces the base's status reset, since this object was opened; only the driver is
    // destroyed.
    void TearDown() override { driver.reset(); }

    size_t firmwareCommands() { return commandsOfType(bed.engine(), SR_DTC_FLASH_RAM); }
    // Copies each image the engine recorded as flashed into a byte vector, so it compares directly
    // with the test's images.
    std::vector<Bytes> flashed()
    {
        std::vector<Bytes> images;
        for (const auto &image : bed.engine().state().flashedImages)
            images.emplace_back(image.begin(), image.end());
        return images;
    }
};

TEST_F(FirmwareFlashTest, AValidatedMasterImageIsFlashed)
{
    Bytes image = masterImage();
    /* A Slave element is ignored: the model has no slave image. */
    EXPECT_EQ(write(image,
                    u"<Firmware><Master Size=\"64\" Offset=\"0\"/>"
                    u"<Slave Size=\"48\" Offset=\"64\"/></Firmware>"),
              0u);
    // The image is flashed as given, with two flash commands. The scanner's timeout is back at the
    // driver's value afterwards, and the lock is kept.
    EXPECT_EQ(flashed(), std::vector<Bytes> {image});
    EXPECT_EQ(firmwareCommands(), 2u);
    EXPECT_EQ(driver->m_SorrelScanner.Timeout(), driver->m_ulTimeout);
    EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_LOCKED);
}

TEST_F(FirmwareFlashTest, MasterAndSlaveAreFlashedInOrder)
{
    g_uSlaveFirmwareResourceId = IDR_BINARY_SLAVE_FIRMWARE;
    Bytes slave = slaveImage();
    Bytes master = masterImage();
    // The slave sits first in the buffer, yet the master is flashed first. Two images bring four
    // flash commands.
    Bytes buffer = slave;
    buffer.insert(buffer.end(), master.begin(), master.end());
    EXPECT_EQ(write(buffer,
                    u"<Firmware><Master Size=\"64\" Offset=\"48\"/>"
                    u"<Slave Size=\"48\" Offset=\"0\"/></Firmware>"),
              0u);
    EXPECT_EQ(flashed(), (std::vector<Bytes> {master, slave}));
    EXPECT_EQ(firmwareCommands(), 4u);
}

TEST_F(FirmwareFlashTest, RefusedUpdatesSendNothing)
{
    Bytes badName = masterImage();
    badName[10] = '?';
    // A bad name and an oversized offset are refused as invalid. After the unlock, even a valid
    // write is refused as wrong sequence, and no flash command is sent in any of them.
    EXPECT_EQ(write(badName, masterOnly(u"64", u"0")), LLD_ERR_INVALID_XML_VALUE);
    EXPECT_EQ(write(masterImage(), masterOnly(u"64", u"2147483647")), LLD_ERR_INVALID_XML_VALUE);
    ASSERT_EQ(driver->UnlockScanner(), 0u);
    EXPECT_EQ(write(masterImage(), masterOnly(u"64", u"0")), LLD_ERR_WRONG_SEQUENCE);
    EXPECT_EQ(firmwareCommands(), 0u);
    EXPECT_TRUE(flashed().empty());
}

TEST_F(FirmwareFlashTest, AFailingInformationBlockAnswersTheEngineErrorAndRestoresTheTimeout)
{
    // The flash command is made to fail. The result is the engine's last error, and the log names
    // MasterBuffer2. The timeout is restored, two flash commands are logged, and nothing ends up
    // flashed.
    bed.failCommand(SR_OP_SEND_NEW, SR_DTC_FLASH_RAM, sim::senses::invalidParameterField(), 2);

    DWORD result = write(masterImage(), masterOnly(u"64", u"0"));
    EXPECT_NE(result, 0u);
    EXPECT_EQ(result, DWORD(driver->m_SorrelScanner.LastError()));
    EXPECT_TRUE(logged(*sink,
                       platform::formatWide(u"WriteFirmware failed because "
                                            u"SendFlashRAM(MasterBuffer2) failed with %d",
                                            result)));
    EXPECT_EQ(driver->m_SorrelScanner.Timeout(), driver->m_ulTimeout);
    EXPECT_EQ(firmwareCommands(), 2u);
    EXPECT_TRUE(flashed().empty());
}

TEST_F(FirmwareFlashTest, DefaultFirmware)
{
    /* This model does not allow updates. */
    EXPECT_EQ(driver->WriteDefaultFirmware(), LLD_ERR_NOT_IMPLEMENTED);

    /* Allowed: the same version needs nothing; another finds no image (none is compiled in). */
    driver->m_pSettings->m_bCanUpdateFirmware = true;
    driver->m_pSettings->m_strDefaultFirmwareVersion = driver->m_strFirmwareVersion;
    EXPECT_EQ(driver->WriteDefaultFirmware(), 0u);
    driver->m_pSettings->m_strDefaultFirmwareVersion = u"9.99";
    EXPECT_EQ(driver->WriteDefaultFirmware(), 0u);
    // Even with a master resource id set, the call answers 0 and sends no command.
    g_uMasterFirmwareResourceId = IDR_BINARY_MASTER_FIRMWARE;
    EXPECT_EQ(driver->WriteDefaultFirmware(), 0u);
    EXPECT_TRUE(bed.engine().commandLog().empty()) << bed.engine().commandLogText();
}

/* A model that overrides the update's steps, recording them, and can refuse the block. */
class StepsLLD : public StringsTestLLD
{
public:
    using StringsTestLLD::StringsTestLLD;

    // Each override records its name and then calls the base. The steps vector therefore shows the
    // order in which the update calls them.
    bool CheckFirmwareBuffers(const BYTE *pMaster, DWORD dwMasterSize, const BYTE *pSlave,
                              DWORD dwSlaveSize) override
    {
        steps.push_back("check");
        return StringsTestLLD::CheckFirmwareBuffers(pMaster, dwMasterSize, pSlave, dwSlaveSize);
    }
    DWORD BuildFirmwareInfo(const BYTE *pImage, DWORD dwImageSize, BYTE *pInfo,
                            DWORD *pdwCapacity) override
    {
        steps.push_back("info");
        // When refuseInfo is set, this answers 15 without running the base.
        return refuseInfo
            ? 15
            : StringsTestLLD::BuildFirmwareInfo(pImage, dwImageSize, pInfo, pdwCapacity);
    }
    DWORD FlashFirmware(const BYTE *pMaster, DWORD dwMasterSize, const BYTE *pSlave,
                        DWORD dwSlaveSize) override
    {
        steps.push_back("flash");
        return StringsTestLLD::FlashFirmware(pMaster, dwMasterSize, pSlave, dwSlaveSize);
    }

    std::vector<std::string> steps;
    bool refuseInfo = false;
};

TEST(FirmwareStepsTest, AnUpdateRunsThroughTheModelsSteps)
{
    // These resource ids are globals shared with the other tests, so this test sets them before
    // making its driver.
    g_uMasterFirmwareResourceId = 0;
    g_uSlaveFirmwareResourceId = 0;
    DriverTestBed bed;
    auto driver = bed.makeDriver<StepsLLD>();
    ASSERT_EQ(driver->OpenScanner(), 0u);
    ASSERT_EQ(LockWithWait(*driver, 0), 0u);
    Bytes image = masterImage();
    auto description = bstr(masterOnly(u"64", u"0"));
    // The information step is recorded after the flash step.
    const std::vector<std::string> allSteps {"check", "flash", "info"};

    EXPECT_EQ(driver->WriteFirmware(image.data(), image.size(), description.get()), 0u);
    EXPECT_EQ(driver->steps, allSteps);
    EXPECT_EQ(bed.engine().state().flashedImages.size(), 1u);

    /* The model's refusal of the block is the answer, and nothing more is sent. */
    driver->steps.clear();
    driver->refuseInfo = true;
    bed.engine().clearCommandLog();
    // The refused block's 15 is the answer, and the steps are the same three. No flash command
    // reaches the engine, so the block is built before anything is sent.
    EXPECT_EQ(driver->WriteFirmware(image.data(), image.size(), description.get()), 15u);
    EXPECT_EQ(driver->steps, allSteps);
    EXPECT_EQ(commandsOfType(bed.engine(), SR_DTC_FLASH_RAM), 0u);
}

} // namespace
} // namespace scanlld::test
