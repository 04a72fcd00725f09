/*
 * A command interface bound to an open CUSBDevice on a scripted fake device, with a recording
 * log sink, for the transport and unit-command tests. Each test scripts the fake's steps with
 * the helpers below; tear-down checks that no transfer was left unscripted or in flight.
 */
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/device/device_list.h"
#include "platform/device/fake_usb_device.h"
#include "platform/device/usbscan.h"

#include "scanlld/device/CUSBDevice.h"
#include "scanlld/device/ScannerIds.h"
#include "scanlld/sorrel/CSorrelInterface.h"
#include "tests/support/RecordingLogSink.h"

namespace sorrel_test {

using platform::device::FakeOp;
using platform::device::FakeStep;
using Bytes = std::vector<uint8_t>;

inline const std::u16string kInterfaceFeature = u"Sorrel Device";
inline const std::u16string kInterfaceData = u"Sorrel Device.Data";
inline const std::u16string kDeviceFeature = u"USB Device";

/* A New sense block (44 bytes) carrying the sense key, ASC and ASCQ. */
inline Bytes newSenseBlock(uint8_t key, uint8_t asc, uint8_t ascq)
{
    Bytes block(kSenseDataNewSize);
    block[5] = key;
    block[7] = asc;
    block[8] = ascq;
    return block;
}

/* A classic sense answer (length bytes) carrying the sense key, ASC and ASCQ. */
inline Bytes classicSense(uint8_t key, uint8_t asc, uint8_t ascq, size_t length = 22)
{
    Bytes answer(length);
    answer[2] = key;
    answer[12] = asc;
    answer[13] = ascq;
    return answer;
}

/* The interface with the transport's state in reach of the tests. */
class ExposedSorrelInterface : public CSorrelInterface
{
public:
    using CSorrelInterface::m_abyCommand;
    using CSorrelInterface::m_bInSense;
    using CSorrelInterface::m_byStatus;
};

class FakeScanner : public ::testing::Test
{
public:
    void SetUp() override
    {
        sink_ = RecordingLogSink::install();
        for (const std::u16string &name : {kInterfaceFeature, kInterfaceData, kDeviceFeature})
            RecordingLogSink::setLevel(name, LOG_ENTRY_ERROR | LOG_ENTRY_WARNING | LOG_ENTRY_INFO);
        fake_ = plugFake("scanner");
        device_.SetUniqueName(platform::device::interfacePath(entry("scanner")));
        ASSERT_TRUE(device_.Open());
        ASSERT_TRUE(unit_.SetDeviceByType(&device_, SR_DEVICE_USB));
    }

    void TearDown() override
    {
        device_.Close();
        EXPECT_EQ(fake_->unscripted(), 0u);
        EXPECT_EQ(fake_->inFlight(), 0u);
    }

    static platform::device::DeviceEntry entry(const std::string &name)
    {
        platform::device::DeviceEntry entry;
        entry.vid = SCANNER_USB_VID;
        entry.pid = SCANNER_USB_PID;
        entry.instance = "SIM&" + name;
        entry.endpoint = name;
        return entry;
    }

    static std::shared_ptr<platform::device::FakeUsbDevice> plugFake(const std::string &name)
    {
        auto fake = platform::device::FakeUsbDevice::create(name);
        EXPECT_TRUE(platform::device::plug(entry(name)));
        return fake;
    }

    void useNew() { unit_.SetNewProtocol(1); }
    bool isNew() const { return unit_.IsNewProtocol(); }

    /* The command phase of the chosen generation is accepted. */
    void acceptCommand()
    {
        fake_->script(isNew() ? FakeOp::Control : FakeOp::BulkOut, FakeStep::complete());
    }
    void deliver(Bytes bytes)
    {
        fake_->script(FakeOp::BulkIn, FakeStep::complete(std::move(bytes)));
    }
    void acceptData() { fake_->script(FakeOp::BulkOut, FakeStep::complete()); }
    void status(uint8_t value) { deliver(isNew() ? Bytes {0, 0, value} : Bytes {value}); }
    void pipeResets(int count)
    {
        for (int i = 0; i < count; ++i)
            fake_->script(FakeOp::ResetPipe, FakeStep::complete());
    }
    /* A whole command without data that ends with the status. */
    void commandWithStatus(uint8_t value)
    {
        acceptCommand();
        status(value);
    }
    /* A whole read command: CDB, data, status. */
    void readCommand(Bytes data, uint8_t value = 0)
    {
        acceptCommand();
        deliver(std::move(data));
        status(value);
    }

    /* The CDBs the fake received, in order: the vendor requests' data on New, every bulk-out
     * write (data phases included) on classic. */
    std::vector<Bytes> commands() const
    {
        if (!isNew())
            return fake_->bulkWrites();
        std::vector<Bytes> result;
        for (const platform::device::FakeControl &control : fake_->controls())
            result.push_back(control.data);
        return result;
    }

    /* A CDB as it travels: the given bytes zero-filled to the generation's length. */
    Bytes wire(Bytes cdb) const
    {
        cdb.resize(isNew() ? 12 : 10);
        return cdb;
    }

    std::vector<std::u16string> lines(const std::u16string &feature = kInterfaceFeature) const
    {
        return sink_->texts(feature);
    }
    bool logged(const std::u16string &text, const std::u16string &feature = kInterfaceFeature) const
    {
        const std::vector<std::u16string> all = lines(feature);
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    /* The device-channel lines that start with the prefix, in order. */
    std::vector<std::u16string> deviceLines(const std::u16string &prefix) const
    {
        std::vector<std::u16string> result;
        for (const std::u16string &line : lines(kDeviceFeature))
            if (line.starts_with(prefix))
                result.push_back(line);
        return result;
    }

    std::shared_ptr<RecordingLogSink> sink_;
    std::shared_ptr<platform::device::FakeUsbDevice> fake_;
    CUSBDevice device_;
    ExposedSorrelInterface unit_;
};

} // namespace sorrel_test
