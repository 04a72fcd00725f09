/*
 * The stand-ins across processes: a layout that one process made and another filled, and a
 * buffer whose maker is killed while another process holds it.
 */
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/oleaut/comutil.h"
#include "platform/text/utf.h"

#include "interfaces/imaging/IRasterBlocks.h"
#include "interfaces/imaging/IRasterBlocksByteCount.h"

#include "peers/imaging/testing/ImagingTestSupport.h"
#include "peers/imaging/tests/ImagingFixture.h"
#include "tests/support/child_process.h"

using platform::ComPtr;
using platform::UniqueKernelHandle;
using scanstack::test::ChildProcess;
using scanstack::test::runProgram;

namespace imaging::testing {

namespace {

// Upper bound on every wait for a child process or an event, so a peer that hangs fails the test
// instead of stalling it; runProgram, ChildProcess::wait and WaitForMultipleObjects all take it in
// milliseconds.
constexpr std::chrono::milliseconds kHangBound {10000};
// SetName is expected to answer this once no process holds the named buffer any longer.
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002);

using ImagingAcrossProcessesTest = ImagingTest;

TEST_F(ImagingAcrossProcessesTest, AnotherProcessFillsTheBlocksOfALayoutMadeHere)
{
    // Three blocks of 4096 bytes are laid out in this process; the peer is handed only the raster
    // buffer's name.
    const std::optional<ClientBuffers> client = makeClientBuffers(3, 4096);
    ASSERT_TRUE(client);
    const ComPtr<IRasterBlocks> &blocks = client->blocks;
    const std::u16string &name = client->rasterName;
    // The switch goes into the shared layout before the peer runs, so the peer's container offers
    // IRasterBlocksByteCount and can store the byte count checked at the end.
    Switches switches;
    switches.byteCountInterface = true;
    ASSERT_TRUE(setSwitches(name, switches));

    // runProgram returns once the peer exits or kHangBound runs out; the peer's error output is
    // printed when the exit code is not zero.
    const auto run = runProgram("imaging_test_peer", {"fill", platform::toUtf8(name)}, kHangBound);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    /* As this process's own container sees it... */
    ComPtr<IRasterBlockDescriptor> current;
    // The descriptor is reached through the container itself, so it always describes the block
    // that First and Next made current.
    ASSERT_EQ(blocks.QueryInterface(&current), S_OK);
    ASSERT_EQ(blocks->First(), S_OK);
    for (LONG block = 0; block < 3; ++block) {
        SCOPED_TRACE(block);
        ULONG fill = 0;
        LONG page = 0;
        LONG boundary = 0;
        BYTE *view = nullptr;
        ASSERT_EQ(blocks->GetFillLevel(&fill), S_OK);
        EXPECT_EQ(fill, 2048u);
        ASSERT_EQ(current->GetProperty(RBP_Page, &page), S_OK);
        EXPECT_EQ(page, block + 1);
        ASSERT_EQ(current->GetBoundary(&boundary), S_OK);
        // The expected boundary is 3 on the last block and 1 on the first two.
        EXPECT_EQ(boundary, block == 2 ? 3 : 1);
        // Mapping the whole block checks both halves: the first 2048 bytes hold the page number
        // (1, 2, 3), and the rest must still be zero.
        ASSERT_EQ(blocks->MapBlock(0, 4096, &view), S_OK);
        EXPECT_EQ(std::vector<BYTE>(view, view + 2048), std::vector<BYTE>(2048, block + 1));
        EXPECT_EQ(std::vector<BYTE>(view + 2048, view + 4096), std::vector<BYTE>(2048, 0));
        EXPECT_EQ(blocks->UnmapBlock(view), S_OK);
        // The result is not checked, because on the last block Next answers S_FALSE and leaves
        // that block current.
        blocks->Next();
    }
    /* ...and as the independent reader does. */
    const std::optional<RasterBlocksSnapshot> snapshot = readRasterBlocks(name);
    ASSERT_TRUE(snapshot);
    // readRasterBlocks opens the name on its own, so status and byte count come from the shared
    // header, not from this container.
    EXPECT_EQ(snapshot->status, 3);
    EXPECT_EQ(snapshot->byteCount, 77u);
}

TEST_F(ImagingAcrossProcessesTest, ABufferOutlivesItsKilledMakerWhileHeldHere)
{
    // The manual-reset event exists unsignalled before the child starts, so a signal sent by that
    // name cannot come too early to be seen.
    UniqueKernelHandle ready(CreateEventW(nullptr, TRUE, FALSE, u"imaging holder ready"));
    ChildProcess holder("imaging_test_peer", {"hold", "2", "1000", "imaging holder ready"});
    // The process handle is waited on with the event, so a holder that exits before signalling
    // ends the wait at once rather than after kHangBound.
    UniqueKernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(holder.pid())));
    const HANDLE handles[] = {ready.get(), process.get()};
    // WAIT_OBJECT_0 means the event, the first handle, fired; WAIT_OBJECT_0 + 1 would mean the
    // holder exited first.
    ASSERT_EQ(WaitForMultipleObjects(2, handles, FALSE, kHangBound.count()), WAIT_OBJECT_0)
        << "the holder did not come up";

    /* The holder's first buffer, named as every unnamed buffer is. */
    const std::u16string name
        = platform::toUtf16("Global\\VB_" + std::to_string(holder.pid()) + "_1");
    // Opening the name before the kill gives this process its own hold on the mapping.
    ComPtr<IVBuffer> buffer = create<IVBuffer>(CLSID_VBuffer);
    ASSERT_EQ(buffer->SetName(_bstr_t(name.c_str())), S_OK);
    ComPtr<IRasterBlocks> blocks = create<IRasterBlocks>(CLSID_RasterBlocks);
    ASSERT_EQ(blocks->AttachBuffer(buffer), S_OK);

    // SIGKILL gives the holder no chance to release anything; the wait below makes sure it is gone
    // before the buffer is read.
    holder.kill(SIGKILL);
    ASSERT_TRUE(holder.wait(kHangBound).has_value());
    BYTE *view = nullptr;
    ASSERT_EQ(blocks->MapBlock(0, 1000, &view), S_OK);
    // The holder's bytes are still there because this process's buffer and container keep the
    // mapping alive.
    EXPECT_EQ(std::vector<BYTE>(view, view + 1000), std::vector<BYTE>(1000, 0xA5));
    EXPECT_EQ(blocks->UnmapBlock(view), S_OK);
    // An independent open by name still succeeds while this process holds the buffer.
    ASSERT_TRUE(readRasterBlocks(name));

    /* Once this process lets go as well, the buffer is gone. */
    blocks.Release();
    // The container also holds the buffer, so both references must go before the name stops
    // resolving.
    buffer.Release();
    ComPtr<IVBuffer> again = create<IVBuffer>(CLSID_VBuffer);
    // With no holder left in any process the name no longer opens.
    EXPECT_EQ(again->SetName(_bstr_t(name.c_str())), kFileNotFound);
}

} // namespace

} // namespace imaging::testing
