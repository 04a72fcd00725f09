/*
 * A second process on a simulated scanner, for the end-to-end test: opens the device path it
 * is given and waits on the device's interrupt pipe, again after every event, until a wait
 * fails. Reports each step on stdout: "open <error>", "waiting <error>", and
 * "done <error> <the event's bytes in hex>".
 */
#include <cstdio>
#include <string>

#include "platform/base/lasterror.h"
#include "platform/device/fileapi.h"
#include "platform/device/usbscan.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/text/utf.h"

namespace {

void report(const char *step, DWORD error)
{
    std::printf("%s %u\n", step, static_cast<unsigned>(error));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: scansim_test_client <device path>\n");
        return 1;
    }
    const std::u16string path = platform::toUtf16(argv[1]);
    HANDLE device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        report("open", GetLastError());
        return 0;
    }
    report("open", 0);
    OVERLAPPED overlapped {};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (DWORD error = 0; error == 0;) {
        unsigned char event[16] = {};
        DWORD bytes = 0;
        const BOOL done = DeviceIoControl(device, IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, event,
                                          sizeof(event), nullptr, &overlapped);
        report("waiting", done ? 0 : GetLastError());
        WaitForSingleObject(overlapped.hEvent, INFINITE);
        error = GetOverlappedResult(device, &overlapped, &bytes, TRUE) ? 0 : GetLastError();
        std::string hex;
        for (DWORD i = 0; i < bytes; ++i) {
            char digits[3];
            std::snprintf(digits, sizeof(digits), "%02x", event[i]);
            hex += digits;
        }
        std::printf("done %u %s\n", static_cast<unsigned>(error), hex.c_str());
        std::fflush(stdout);
    }
    CloseHandle(overlapped.hEvent);
    CloseHandle(device);
    return 0;
}
