/* What the exports' tests share. */
#include "scanlld/api/tests/ApiTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "platform/kernel/synchapi.h"
#include "platform/module/library.h"

#include "interfaces/lld/LLDPresentEvent.h"

#include "tests/support/child_process.h"

namespace scanlld::test {

// The load is by name only; when it fails, control and read stay null, so loaded() answers false
// and no export is bound.
LLDLibrary::LLDLibrary()
{
    module_ = LoadLibraryW(kLLDLibraryName);
    if (!module_)
        return;
    // Either lookup can answer null on its own, which is why loaded() checks both pointers and not
    // the module.
    control = reinterpret_cast<LLDControlProc>(GetProcAddress(module_, kLLDControlExport));
    read = reinterpret_cast<LLDReadProc>(GetProcAddress(module_, kLLDReadExport));
}

// The pointers are cleared before FreeLibrary so no bound export is left pointing into a module
// that may be gone; module_ is nulled afterwards, so a second unload() does nothing.
void LLDLibrary::unload()
{
    control = nullptr;
    read = nullptr;
    if (module_)
        FreeLibrary(module_);
    module_ = nullptr;
}

// Only the first <ErrorCode> and the first </ErrorCode> count; a document lacking either gives
// nullopt, as does a NULL error output.
std::optional<DWORD> ControlResult::errorCode() const
{
    if (!error)
        return std::nullopt;
    const std::u16string open = u"<ErrorCode>";
    const size_t start = error->find(open);
    const size_t end = error->find(u"</ErrorCode>");
    if (start == std::u16string::npos || end == std::u16string::npos)
        return std::nullopt;
    DWORD code = 0;
    // The characters between the tags are read as decimal digits: "<ErrorCode>32771</ErrorCode>"
    // gives 3, 32, 327, 3277, then 32771, which is 0x8003.
    for (size_t i = start + open.size(); i < end; ++i)
        code = code * 10 + static_cast<DWORD>((*error)[i] - u'0');
    return code;
}

// memcpy reads the bytes without needing the buffer to be aligned for a 64-bit load; the value is
// taken in the machine's own byte order.
PVOID ControlResult::handle() const
{
    uint64_t value = 0;
    std::memcpy(&value, buffer, sizeof value);
    return reinterpret_cast<PVOID>(static_cast<uintptr_t>(value));
}

uint32_t ControlResult::u32() const
{
    uint32_t value = 0;
    std::memcpy(&value, buffer, sizeof value);
    return value;
}

namespace {

// The copy uses SysStringLen, so embedded null characters are kept; the BSTR is freed at once, so
// the caller owns nothing afterwards.
std::optional<std::u16string> take(BSTR text)
{
    if (!text)
        return std::nullopt;
    std::u16string value(text, SysStringLen(text));
    SysFreeString(text);
    return value;
}

} // namespace

// The buffer is filled with guard bytes first, so any byte the export did not write still reads as
// kGuard; size starts at the capacity, which the export sees as *pstActualSizeOut.
ControlResult callControl(const LLDLibrary &lld, const ControlArgs &args)
{
    ControlResult result;
    std::memset(result.buffer, kGuard, sizeof result.buffer);
    platform::UniqueBstr in;
    if (args.in)
        in.reset(SysAllocStringLen(args.in->data(), static_cast<UINT>(args.in->size())));
    uint32_t bufferIn = args.bufferIn.value_or(0);
    BSTR out = nullptr;
    BSTR error = nullptr;
    result.size = args.capacity;
    // Each optional argument becomes NULL when it is turned off: no buffer-in means a null pointer
    // with size 0, and a capacity of 0 passes no pOut.
    result.ok
        = lld.control(args.handle, args.code, in.get(), args.wantOut ? &out : nullptr,
                      args.bufferIn ? &bufferIn : nullptr, args.bufferIn ? sizeof bufferIn : 0,
                      args.capacity ? result.buffer : nullptr,
                      args.wantSize ? &result.size : nullptr, args.wantError ? &error : nullptr);
    result.out = take(out);
    result.error = take(error);
    return result;
}

platform::UniqueKernelHandle signalPresent(const std::u16string &path)
{
    return platform::UniqueKernelHandle(
        CreateEventW(nullptr, TRUE, TRUE, GetPresentEventName(path).c_str()));
}

// The pipe is made O_CLOEXEC, so the child gets only its fd 1 copy of the write end, not the
// original descriptors.
ClientRun runClient(const std::vector<std::string> &args)
{
    using namespace std::chrono_literals;
    ClientRun run;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return run;
    /* The child inherits fd 1: point it at the pipe for the spawn only. */
    std::fflush(stdout);
    // Standard output is flushed above and its original descriptor saved, so the test's own output
    // neither lands in the pipe nor is lost when fd 1 is restored.
    const int saved = dup(STDOUT_FILENO);
    dup2(ends[1], STDOUT_FILENO);
    auto client = std::make_unique<scanstack::test::ChildProcess>("scanlldctl", args);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // The parent's write end is closed so that read sees end of file once the child and what it
    // spawned have closed theirs.
    close(ends[1]);

    // One 60-second deadline covers both the reading and the wait below.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd {ends[0], POLLIN, 0};
        char chunk[4096];
        ssize_t n = 0;
        // The loop ends when the deadline has passed, when poll times out or fails, or at end of
        // file or a read error.
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0
            || (n = read(ends[0], chunk, sizeof chunk)) <= 0)
            break;
        run.out.append(chunk, static_cast<size_t>(n));
    }
    close(ends[0]);
    // The wait gets whatever is left of the deadline, clamped at zero, so a child that filled the
    // whole minute is waited on without delay.
    run.status = client->wait(std::max(std::chrono::milliseconds(0),
                                       std::chrono::duration_cast<std::chrono::milliseconds>(
                                           deadline - std::chrono::steady_clock::now())));
    return run;
}

} // namespace scanlld::test
