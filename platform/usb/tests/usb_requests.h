/*
 * The hub requests as a client sends them, for the tests of this folder: each answers the
 * record (or nullopt with the last error) and keeps the byte count.
 */
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/lasterror.h"
#include "platform/device/fileapi.h"
#include "platform/kernel/handleapi.h"
#include "platform/usb/usbioctl.h"

namespace usbtest {

inline platform::UniqueKernelHandle openNode(const std::u16string &name)
{
    HANDLE handle = CreateFileW((u"\\\\.\\" + name).c_str(), GENERIC_WRITE, FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    return platform::UniqueKernelHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

/* The answer of one request whose input and output share the buffer. */
struct Answer {
    BOOL ok = FALSE;
    DWORD error = 0;
    DWORD bytes = 0;
    std::vector<BYTE> buffer;
};

inline Answer request(HANDLE node, DWORD code, std::vector<BYTE> buffer)
{
    Answer answer;
    answer.buffer = std::move(buffer);
    answer.ok = DeviceIoControl(node, code, answer.buffer.data(),
                                static_cast<DWORD>(answer.buffer.size()), answer.buffer.data(),
                                static_cast<DWORD>(answer.buffer.size()), &answer.bytes, nullptr);
    answer.error = answer.ok ? 0 : GetLastError();
    return answer;
}

/* A zero-filled buffer of the size whose first field is the port. */
inline std::vector<BYTE> portBuffer(ULONG port, size_t size)
{
    std::vector<BYTE> buffer(size);
    std::memcpy(buffer.data(), &port, sizeof(port));
    return buffer;
}

inline std::vector<BYTE> descriptorRequest(ULONG port, BYTE type, BYTE index, USHORT language,
                                           USHORT length = 255)
{
    std::vector<BYTE> buffer(sizeof(USB_DESCRIPTOR_REQUEST) + length);
    auto *request = reinterpret_cast<USB_DESCRIPTOR_REQUEST *>(buffer.data());
    request->ConnectionIndex = port;
    request->SetupPacket.wValue = static_cast<USHORT>(type << 8 | index);
    request->SetupPacket.wIndex = language;
    request->SetupPacket.wLength = length;
    return buffer;
}

template<typename Record> Record recordOf(const Answer &answer)
{
    Record record;
    std::memcpy(&record, answer.buffer.data(), sizeof(record));
    return record;
}

/* The name at offset in a name record, up to its NUL. */
inline std::u16string nameAt(const Answer &answer, size_t offset)
{
    std::u16string name;
    for (size_t i = offset; i + 1 < answer.bytes; i += 2) {
        char16_t c;
        std::memcpy(&c, answer.buffer.data() + i, sizeof(c));
        if (!c)
            break;
        name += c;
    }
    return name;
}

inline ULONG actualLength(const Answer &answer, size_t offset)
{
    ULONG length;
    std::memcpy(&length, answer.buffer.data() + offset, sizeof(length));
    return length;
}

} // namespace usbtest
