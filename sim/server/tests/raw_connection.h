/*
 * A connection to a simulated device's socket that speaks the wire itself, for tests that
 * look at what travels: opened, with the ring its server passed and the flags of its answer.
 */
#pragma once

#include <filesystem>

#include <sys/socket.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include "platform/base/unix_socket.h"
#include "platform/device/usb_socket_protocol.h"
#include "platform/device/usb_socket_ring.h"

namespace sim::test {

struct RawConnection {
    platform::UniqueFd fd;
    platform::device::usbsock::RingMapping ring;
    uint32_t openFlags = 0;

    /* Connects and opens with the open's `flags`; each receive waits 30 s at most. Check ring
     * before use. */
    explicit RawConnection(const std::filesystem::path &socket, uint32_t flags = 0)
        : fd(platform::connectUnixSocket(socket, SOCK_SEQPACKET))
    {
        namespace usbsock = platform::device::usbsock;
        if (!fd.isValid()) {
            ADD_FAILURE() << "no connection to " << socket;
            return;
        }
        const timeval patience {30, 0};
        setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
        usbsock::MessageHeader header;
        header.kind = usbsock::MessageKind::Open;
        header.flags = flags;
        EXPECT_TRUE(usbsock::sendParts(fd.get(), header, nullptr, 0));
        platform::UniqueFd passed;
        EXPECT_TRUE(usbsock::receiveWithDescriptor(fd.get(), header, passed));
        EXPECT_EQ(header.kind, usbsock::MessageKind::OpenResult);
        openFlags = header.flags;
        ring = usbsock::RingMapping::adopt(std::move(passed));
    }
};

} // namespace sim::test
