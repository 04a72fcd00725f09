/*
 * The kernel object behind a device-file handle: the backend connection and the transfers
 * in flight on it.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/device/device_file.h is internal to libplatform"
#endif

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/device/fileapi.h"
#include "platform/device/usb_backend.h"
#include "platform/kernel/kernel_object.h"

namespace platform::device {

/* Pipe of a transfer that no PIPE_TYPE but ALL_PIPE names (control, pipe reset). */
constexpr DWORD kControlPipe = 0xFFFFFFFF;

/* Role: one opened device file; owns its backend connection and the records of its
 * transfers until they complete. Shared by its handles (kernel rule). Thread-safe: mutex_
 * guards pending_ and the OVERLAPPED fields of the transfers in it. The destructor cancels
 * and waits for every transfer, so completions never outlive the object. */
class DeviceFile : public kernel::KernelObject
{
public:
    using Start = DWORD (UsbBackend::*)(UsbTransfer &);

    DeviceFile(std::unique_ptr<UsbBackend> backend, bool overlapped);
    ~DeviceFile() override;

    /* Starts one transfer and answers as ReadFile does, last error included. */
    BOOL transfer(Start start, DWORD pipe, BYTE *buffer, DWORD length, ControlSetup setup,
                  LPDWORD bytes, LPOVERLAPPED overlapped);
    /* GetOverlappedResult on this file. */
    BOOL result(LPOVERLAPPED overlapped, LPDWORD bytes, bool wait);
    /* Cancels the transfers of this thread (CancelIo). */
    void cancelThread();
    /* Cancels the transfers on the pipe, ALL_PIPE for all (IOCTL_CANCEL_IO). */
    void cancelPipe(DWORD pipe);
    /* Reports a transfer done at once without the backend, as transfer() would. */
    BOOL completeAtOnce(LPDWORD bytes, LPOVERLAPPED overlapped);
    /* The argument rule of every transfer call; false with ERROR_INVALID_PARAMETER. */
    bool checkCall(LPDWORD bytes, LPOVERLAPPED overlapped) const;

private:
    struct Record {
        std::unique_ptr<UsbTransfer> transfer;
        LPOVERLAPPED overlapped;
        std::thread::id thread;
        DWORD pipe;
        bool cancelled = false; /* asked for before its start had reached the backend */
    };

    static void done(UsbTransfer &transfer, DWORD error, DWORD bytes);
    void cancelWhere(const std::function<bool(const Record &)> &match);
    BOOL answer(LPOVERLAPPED overlapped, LPDWORD bytes);

    const std::unique_ptr<UsbBackend> backend_;
    const bool overlapped_;
    std::mutex mutex_;
    std::condition_variable completed_;
    uint64_t nextId_ = 1;
    std::map<uint64_t, Record> pending_;
};

} // namespace platform::device
