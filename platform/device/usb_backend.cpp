/*
 * The backend factory: picks the fake, the simulator socket or the in-process backend by the
 * entry's endpoint kind.
 */
#include "platform/device/usb_backend.h"

#include "platform/base/winerror.h"

namespace platform::device {

std::unique_ptr<UsbBackend> createBackend(const DeviceEntry &entry, DWORD &error)
{
    std::unique_ptr<UsbBackend> backend;
    switch (entry.endpointKind) {
    case EndpointKind::Fake:
        backend = createFakeBackend(entry.endpoint);
        error = backend ? 0 : ERROR_FILE_NOT_FOUND;
        return backend;
    case EndpointKind::Simulator:
        error = 0;
        return createSimSocketBackend(entry.endpoint);
    case EndpointKind::InProcess:
        error = 0;
        return createInProcessBackend(entry.endpoint);
    }
    error = ERROR_NOT_SUPPORTED;
    return nullptr;
}

} // namespace platform::device
