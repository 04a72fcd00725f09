/*
 * What the exports' tests share: scanlld.dll loaded by name with its two exports bound as the
 * HAL binds them, one Control call with its outputs collected, the result document's code,
 * and the present event that the HAL service would create for a scanner.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/kernel/handleapi.h"
#include "platform/oleaut/bstr.h"

#include "interfaces/lld/scanlld.h"

namespace scanlld::test {

/* The library, loaded by the constructor. It stays loaded for the process's life, as its
 * callers keep it, unless unload() is called. */
class LLDLibrary
{
public:
    LLDLibrary();
    ~LLDLibrary() = default;
    LLDLibrary(const LLDLibrary &) = delete;
    LLDLibrary &operator=(const LLDLibrary &) = delete;

    bool loaded() const { return control && read; }
    /* Unloads now (the unload code runs). */
    void unload();

    LLDControlProc control = nullptr;
    LLDReadProc read = nullptr;

private:
    HMODULE module_ = nullptr;
};

/* The arguments of one Control call; the output buffer holds guard bytes past its capacity. */
struct ControlArgs {
    PVOID handle = nullptr;
    DWORD code = 0;
    std::optional<std::u16string> in {};
    bool wantOut = true;
    std::optional<uint32_t> bufferIn {};
    SIZE_T capacity = 0; /* of pOut; 0 passes no pOut */
    bool wantSize = true;
    bool wantError = true;
};

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kBufferBytes = 64;

/* One call's outcome. The BSTR outputs are nullopt when the driver left them NULL. */
struct ControlResult {
    BOOL ok = FALSE;
    std::optional<std::u16string> out;
    std::optional<std::u16string> error;
    SIZE_T size = 0;
    uint8_t buffer[kBufferBytes] = {};
    /* The ErrorCode of the result document; nullopt without a document. */
    std::optional<DWORD> errorCode() const;
    /* The first 8 bytes of the buffer as a device handle. */
    PVOID handle() const;
    uint32_t u32() const;
};

ControlResult callControl(const LLDLibrary &lld, const ControlArgs &args);

/* The HAL's present event of a device path: manual reset, signalled. */
platform::UniqueKernelHandle signalPresent(const std::u16string &path);

/* A run of the command-line client in this test's world: its exit status (nullopt when it
 * did not end within 60 s; it is then killed) and everything it wrote on stdout. */
struct ClientRun {
    std::optional<int> status;
    std::string out;
};
ClientRun runClient(const std::vector<std::string> &args);

} // namespace scanlld::test
