/*
 * imaging_test_peer: the other process of the stand-ins' cross-process tests.
 *
 *     imaging_test_peer fill NAME
 *         attaches the RasterBlocks buffer NAME and fills every block: block n (from 0) gets
 *         half its size of the byte n + 1, Page n + 1, boundary 1 (the last 3), and the
 *         container status 3; hands 77 to the byte-count interface when it is offered.
 *     imaging_test_peer hold COUNT SIZE EVENT
 *         allocates COUNT blocks of SIZE bytes, fills block 0 with 0xA5, sets the named
 *         event and waits until killed.
 *
 * Exit status 0 on success, 1 with a line on stderr at the first failure.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/com/objbase.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/oleaut/comptr.h"
#include "platform/oleaut/comutil.h"
#include "platform/text/utf.h"

#include "interfaces/imaging/IRasterBlockDescriptor.h"
#include "interfaces/imaging/IRasterBlocks.h"
#include "interfaces/imaging/IRasterBlocksByteCount.h"

using platform::ComPtr;

namespace {

bool check(HRESULT hr, const char *what)
{
    if (SUCCEEDED(hr))
        return true;
    std::fprintf(stderr, "imaging_test_peer: %s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
    return false;
}

template<typename Interface> HRESULT create(REFCLSID clsid, ComPtr<Interface> &object)
{
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object));
}

bool fillBlock(IRasterBlocks *blocks, ULONG bytes, BYTE value)
{
    BYTE *view = nullptr;
    if (!check(blocks->MapBlock(0, bytes, &view), "MapBlock"))
        return false;
    std::memset(view, value, bytes);
    return check(blocks->UnmapBlock(view), "UnmapBlock")
        && check(blocks->SetFillLevel(bytes), "SetFillLevel");
}

int fill(const std::u16string &name)
{
    ComPtr<IVBuffer> buffer;
    ComPtr<IRasterBlocks> blocks;
    ComPtr<IRasterBlockDescriptor> current;
    if (!check(create(CLSID_VBuffer, buffer), "VBuffer")
        || !check(buffer->SetName(_bstr_t(name.c_str())), "SetName")
        || !check(create(CLSID_RasterBlocks, blocks), "RasterBlocks")
        || !check(blocks->AttachBuffer(buffer), "AttachBuffer")
        || !check(blocks.QueryInterface(&current), "descriptor interface"))
        return 1;
    ULONG size = 0;
    HRESULT next = S_OK;
    for (LONG block = 0; next == S_OK; ++block) {
        if (!check(blocks->GetBlockSize(&size), "GetBlockSize")
            || !fillBlock(blocks, size / 2, static_cast<BYTE>(block + 1))
            || !check(current->SetProperty(RBP_Page, block + 1), "SetProperty")
            || !check(current->SetBoundary(1), "SetBoundary"))
            return 1;
        next = blocks->Next();
        if (!check(next, "Next"))
            return 1;
    }
    /* The last block stays current. */
    if (!check(current->SetBoundary(3), "SetBoundary"))
        return 1;
    ComPtr<IRasterBlocksByteCount> extra;
    if (SUCCEEDED(blocks.QueryInterface(&extra)) && !check(extra->SetByteCount(77), "SetByteCount"))
        return 1;
    return check(blocks->SetStatus(3), "SetStatus") ? 0 : 1;
}

int hold(ULONG count, ULONG size, const std::u16string &event)
{
    ComPtr<IRasterBlocks> blocks;
    if (!check(create(CLSID_RasterBlocks, blocks), "RasterBlocks")
        || !check(blocks->Allocate(count, size), "Allocate") || !fillBlock(blocks, size, 0xA5))
        return 1;
    platform::UniqueKernelHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, event.c_str()));
    if (!ready || !SetEvent(ready.get()))
        return 1;
    for (;;)
        pause();
}

} // namespace

int main(int argc, char **argv)
{
    if (!check(CoInitializeEx(nullptr, COINIT_MULTITHREADED), "CoInitializeEx"))
        return 1;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "fill" && argc == 3)
        return fill(platform::toUtf16(argv[2]));
    if (mode == "hold" && argc == 5)
        return hold(static_cast<ULONG>(std::stoul(argv[2])),
                    static_cast<ULONG>(std::stoul(argv[3])), platform::toUtf16(argv[4]));
    std::fprintf(stderr, "usage: imaging_test_peer fill NAME | hold COUNT SIZE EVENT\n");
    return 1;
}
