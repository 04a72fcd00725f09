/*
 * IZBRHAL across processes: activation through LocalServer32 and through the service an
 * AppID names, in a world of any depth, arguments and results through the proxy and stub,
 * calls from several threads, and either side killed mid-call.
 */
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/com/com_object.h"
#include "platform/com/objbase.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/oleaut/comptr.h"
#include "platform/oleaut/safearray.h"
#include "platform/registry/winreg.h"
#include "platform/rpc/proxy_stub.h"
#include "platform/rpc/wire_format.h"
#include "platform/service/winsvc.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "interfaces/hal/IZBRHAL.h"

#include "tests/support/child_process.h"
#include "tests/support/deep_world.h"
#include "tests/support/temp_world.h"
#include "tests/support/test_hal.h"
#include "tests/support/test_service.h"

using namespace zbrhal_test;

namespace {

/* Bounds the waits of a failing test; no result depends on it. */
constexpr DWORD kHangGuardMs = 30000;

// Builds the HKEY_CLASSES_ROOT path of the test class as "CLSID\\" followed by the braced text of
// CLSID_TestHal. The 39 WCHARs hold the 38 characters of a braced GUID plus its terminator.
std::u16string classKey()
{
    WCHAR text[39];
    StringFromGUID2(CLSID_TestHal, text, 39);
    return u"CLSID\\" + std::u16string(text);
}

// Creates subKey if it is absent and writes one REG_SZ value to it; a nullptr name sets the key's
// default value.
void setClassesValue(const std::u16string &subKey, const WCHAR *name, const std::u16string &value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The byte count includes the terminating null: a 16-character value writes 34 bytes.
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Manual reset and initially unset. Once another process sets it by name it stays set, so a wait
// that starts late still sees it.
platform::UniqueKernelHandle createEvent(const WCHAR *name)
{
    return platform::UniqueKernelHandle(CreateEventW(nullptr, TRUE, FALSE, name));
}

/* A VARIANT that frees what it holds. */
struct Variant {
    VARIANT v;
    Variant() { VariantInit(&v); }
    ~Variant() { VariantClear(&v); }
    // Copying is deleted so each VARIANT is cleared exactly once.
    Variant(const Variant &) = delete;
    Variant &operator=(const Variant &) = delete;
};

// Turns v into a one-dimensional byte SAFEARRAY whose indices start at lowerBound; lowerBound 3
// with five bytes gives indices 3..7. v must hold nothing that needs freeing, because it is
// overwritten without VariantClear.
void makeBytes(VARIANT &v, LONG lowerBound, const std::vector<BYTE> &bytes)
{
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreateVector(VT_UI1, lowerBound, static_cast<ULONG>(bytes.size()));
    // With no bytes the array has zero elements and nothing is copied.
    if (!bytes.empty())
        std::memcpy(v.parray->pvData, bytes.data(), bytes.size());
}

// Keeps a NULL BSTR (nullopt) apart from an empty one (an empty string). The length comes from
// SysStringLen, so embedded nulls are counted.
std::optional<std::u16string> text(BSTR s)
{
    if (!s)
        return std::nullopt;
    return std::u16string(s, SysStringLen(s));
}

// Compares only the kinds the Control cases send. VT_I4 and VT_UI4 share their 32 bits, so ulVal
// covers both. Any other type is checked by vt alone.
void expectSameVariant(const VARIANT &got, const VARIANT &want)
{
    // Stops on a type mismatch, since reading the union through the wrong member would compare
    // nothing meaningful.
    ASSERT_EQ(got.vt, want.vt);
    switch (want.vt) {
    case VT_I4:
    case VT_UI4:
        EXPECT_EQ(got.ulVal, want.ulVal);
        break;
    case VT_I8:
        EXPECT_EQ(got.llVal, want.llVal);
        break;
    case VT_BSTR:
        EXPECT_EQ(text(got.bstrVal), text(want.bstrVal));
        break;
    case VT_ARRAY | VT_UI1:
        // A NULL array that was sent must come back NULL, and a present one must come back
        // present.
        ASSERT_EQ(got.parray == nullptr, want.parray == nullptr);
        if (!want.parray)
            break;
        EXPECT_EQ(got.parray->rgsabound[0].lLbound, want.parray->rgsabound[0].lLbound);
        ASSERT_EQ(got.parray->rgsabound[0].cElements, want.parray->rgsabound[0].cElements);
        // With zero elements there are no bytes to compare.
        if (want.parray->rgsabound[0].cElements == 0)
            break;
        EXPECT_EQ(std::memcmp(got.parray->pvData, want.parray->pvData,
                              want.parray->rgsabound[0].cElements),
                  0);
        break;
    default:
        break;
    }
}

class ZbrhalAcrossProcesses : public testing::Test
{
protected:
    // Each test runs in a multithreaded apartment.
    void SetUp() override
    {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        // Registers the peer program as the class's LocalServer32, so activate starts it.
        setClassesValue(classKey() + u"\\LocalServer32", nullptr, u"zbrhal_test_peer");
    }

    // The proxy is released before the server is stopped, so its last Release can still reach a
    // live server. The apartment is left last.
    void TearDown() override
    {
        hal_.Release();
        stopServer();
        CoUninitialize();
    }

    // Asks only for an out-of-process server. EXPECT rather than ASSERT lets the caller receive a
    // null pointer and still follow a server that started.
    CComPtr<IZBRHAL> activate()
    {
        CComPtr<IZBRHAL> hal;
        EXPECT_EQ(CoCreateInstance(CLSID_TestHal, nullptr, CLSCTX_LOCAL_SERVER, IID_IZBRHAL,
                                   reinterpret_cast<void **>(&hal)),
                  S_OK);
        return hal;
    }

    /* Activates hal_ and opens the server's process, which TearDown ends if it still runs. */
    void activateAndFollowServer()
    {
        hal_ = activate();
        if (!hal_)
            followServerByPidFile(); /* a server that started but did not answer is still ended */
        ASSERT_TRUE(hal_);
        // The test server answers UnlockScanner with its process id in the status, which is how
        // serverPid_ is learned.
        LONG pid = 0;
        ASSERT_EQ(hal_->UnlockScanner(&pid), S_OK);
        serverPid_ = static_cast<DWORD>(pid);
        // SYNCHRONIZE serves the waits in serverEnds and stopServer; PROCESS_TERMINATE serves
        // stopServer and the kill test.
        server_.reset(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, serverPid_));
        ASSERT_TRUE(server_);
    }

    /* The server a child process started, by the id it wrote. */
    void followServerByPidFile()
    {
        // If the file is missing or holds no number, server_ stays empty and the callers'
        // ASSERT_TRUE(server_) fails.
        std::ifstream in(platform::world::root() / kPidFile);
        DWORD pid = 0;
        if (in >> pid) {
            serverPid_ = pid;
            server_.reset(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
        }
    }

    // True only if the process exits within the hang guard.
    bool serverEnds() { return WaitForSingleObject(server_.get(), kHangGuardMs) == WAIT_OBJECT_0; }

    void stopServer()
    {
        // A zero wait tells whether the server has already exited. Only a running server is
        // terminated, then awaited so that it is gone before the next test.
        if (server_ && WaitForSingleObject(server_.get(), 0) != WAIT_OBJECT_0) {
            TerminateProcess(server_.get(), 1);
            WaitForSingleObject(server_.get(), kHangGuardMs);
        }
        server_.reset();
    }

    // Released first in TearDown; released earlier by the tests that expect the server to end.
    CComPtr<IZBRHAL> hal_;
    // Comes from UnlockScanner's status or from the pid file; compared with the ids the server
    // reports.
    DWORD serverPid_ = 0;
    // Empty when no server was found, and stopServer then does nothing.
    platform::UniqueKernelHandle server_;
};

} // namespace

TEST_F(ZbrhalAcrossProcesses, CallsFromThreeThreadsRunOnTheServersLoopThread)
{
    ASSERT_NO_FATAL_FAILURE(activateAndFollowServer());
    constexpr int kCallsPerThread = 40;
    std::vector<std::thread> threads;
    // One counter per thread; each thread writes only its own slot, so no lock is needed.
    std::vector<int> good(3, 0);
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([this, t, &good] {
            for (int i = 0; i < kCallsPerThread; ++i) {
                LONG thread = 0;
                // The text is unique per call, such as "thread 2 call 17", so an echo meant for
                // another call would not match.
                const std::u16string sent = u"thread " + platform::toUtf16(std::to_string(t))
                    + u" call " + platform::toUtf16(std::to_string(i));
                BSTR in = SysAllocString(sent.c_str());
                BSTR out = nullptr;
                const HRESULT echo = hal_->Control(kEcho, in, &out, nullptr, nullptr);
                const HRESULT lock = hal_->LockScanner(1, &thread, kReportThread);
                // An echo with both buffers NULL answers kBufInNull | kBufOutNull. With
                // kReportThread, LockScanner writes the serving thread's id, which must equal the
                // server's process id.
                if (echo == (kBufInNull | kBufOutNull) && text(out) == sent && lock == S_OK
                    && static_cast<DWORD>(thread) == serverPid_)
                    ++good[static_cast<size_t>(t)];
                SysFreeString(in);
                SysFreeString(out);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    /* The server's main thread (its id is the process id) ran every call. */
    EXPECT_EQ(good, std::vector<int>(3, kCallsPerThread));
}

// Two activations reach one server as separate objects. Releasing the second leaves the server
// running; releasing the last ends it.
TEST_F(ZbrhalAcrossProcesses, EachActivationIsOneObjectAndTheLastReleaseEndsTheServer)
{
    ASSERT_NO_FATAL_FAILURE(activateAndFollowServer());
    CComPtr<IZBRHAL> second = activate();
    ASSERT_TRUE(second);
    LONG pid = 0;
    ASSERT_EQ(second->UnlockScanner(&pid), S_OK);
    EXPECT_EQ(static_cast<DWORD>(pid), serverPid_)
        << "the second client reached the running server";

    // The event exists before the Release, so the server has something to set when the second
    // object goes.
    platform::UniqueKernelHandle released = createEvent(kReleased);
    second.Release();
    ASSERT_EQ(WaitForSingleObject(released.get(), kHangGuardMs), WAIT_OBJECT_0);
    // A zero wait that times out means the server is still running.
    EXPECT_EQ(WaitForSingleObject(server_.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    LONG status = 0;
    // The first object still answers after the second is gone.
    EXPECT_EQ(hal_->UnlockScanner(&status), S_OK) << "the first object lives on";

    hal_.Release();
    EXPECT_TRUE(serverEnds()) << "its lock count back at 0, the server quits";
}

// Checks the socket named after the braced CLSID plus ".sock" under runDir/com. Mode 0600 on the
// socket and 0700 on its folder leave access to the owning user alone.
TEST_F(ZbrhalAcrossProcesses, TheEndpointIsTheOwnersAlone)
{
    ASSERT_NO_FATAL_FAILURE(activateAndFollowServer());
    WCHAR clsid[39];
    StringFromGUID2(CLSID_TestHal, clsid, 39);
    const auto folder = platform::world::runDir() / "com";
    struct stat socket {
    };
    struct stat dir {
    };
    // The local named socket hides the socket function only inside this test.
    ASSERT_EQ(::stat((folder / (platform::toUtf8(clsid) + ".sock")).c_str(), &socket), 0);
    ASSERT_EQ(::stat(folder.c_str(), &dir), 0);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(socket.st_mode & 0777, 0600u);
    EXPECT_EQ(dir.st_mode & 0777, 0700u);
}

// Each case picks the XML in, whether XML out is asked for, the kind of buffer in and whether
// there is a buffer out. Every NULL pointer adds its own flag to the expected result.
TEST_F(ZbrhalAcrossProcesses, ControlCarriesNullAndEmptyStringsAndVariantKinds)
{
    ASSERT_NO_FATAL_FAILURE(activateAndFollowServer());
    enum class In { Null, Empty, Text };
    enum class Kind {
        NoPointer,
        Empty,
        I4,
        UI4,
        I8,
        NullBstr,
        EmptyBstr,
        Bstr,
        NullArray,
        NoBytes,
        Bytes
    };
    struct Case {
        const char *name;
        In xmlIn;
        bool xmlOutPointer;
        Kind bufIn;
        bool bufOutPointer;
    };
    const Case cases[] = {
        {"all NULL", In::Null, false, Kind::NoPointer, false},
        {"NULL string in, out pointer", In::Null, true, Kind::NoPointer, false},
        {"empty string", In::Empty, true, Kind::Empty, true},
        {"text, VT_I4", In::Text, true, Kind::I4, true},
        {"VT_UI4", In::Text, true, Kind::UI4, true},
        {"VT_I8", In::Text, false, Kind::I8, true},
        {"NULL VT_BSTR", In::Empty, true, Kind::NullBstr, true},
        {"empty VT_BSTR", In::Null, true, Kind::EmptyBstr, true},
        {"VT_BSTR", In::Text, true, Kind::Bstr, true},
        {"NULL array", In::Text, true, Kind::NullArray, true},
        {"no bytes", In::Text, true, Kind::NoBytes, true},
        {"bytes, lower bound 3", In::Text, true, Kind::Bytes, true},
        {"bytes, no out buffer", In::Text, true, Kind::Bytes, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The XML in is NULL, empty, or a short document.
        BSTR in = c.xmlIn == In::Null
            ? nullptr
            : SysAllocString(c.xmlIn == In::Empty ? u"" : u"<HAL_CLSID>\r\n\t{x}\r\n</HAL_CLSID>");
        Variant bufIn;
        switch (c.bufIn) {
        case Kind::NoPointer:
        case Kind::Empty:
            break;
        case Kind::I4:
            bufIn.v.vt = VT_I4;
            bufIn.v.lVal = -5;
            break;
        case Kind::UI4:
            bufIn.v.vt = VT_UI4;
            bufIn.v.ulVal = 0xFFFFFFFF;
            break;
        case Kind::I8:
            bufIn.v.vt = VT_I8;
            bufIn.v.llVal = -0x123456789ALL;
            break;
        case Kind::NullBstr:
            bufIn.v.vt = VT_BSTR;
            bufIn.v.bstrVal = nullptr;
            break;
        case Kind::EmptyBstr:
            bufIn.v.vt = VT_BSTR;
            bufIn.v.bstrVal = SysAllocString(u"");
            break;
        case Kind::Bstr:
            bufIn.v.vt = VT_BSTR;
            bufIn.v.bstrVal = SysAllocString(u"Buffer");
            break;
        case Kind::NullArray:
            bufIn.v.vt = VT_ARRAY | VT_UI1;
            bufIn.v.parray = nullptr;
            break;
        case Kind::NoBytes:
            makeBytes(bufIn.v, 0, {});
            break;
        case Kind::Bytes:
            makeBytes(bufIn.v, 3, {0, 1, 0xFE, 0xFF, 0x80});
            break;
        }
        // The out buffer starts as VT_UI4 77, so a buffer the server leaves alone comes back as
        // 77.
        Variant bufOut;
        bufOut.v.vt = VT_UI4;
        bufOut.v.ulVal = 77;
        // A non-NULL sentinel: when XML in is NULL, the echo must overwrite it with NULL for the
        // comparison to hold. Without an out pointer it is never passed or freed.
        BSTR out = reinterpret_cast<BSTR>(1);
        const bool inPointer = c.bufIn != Kind::NoPointer;
        const HRESULT hr
            = hal_->Control(kEcho, in, c.xmlOutPointer ? &out : nullptr,
                            inPointer ? &bufIn.v : nullptr, c.bufOutPointer ? &bufOut.v : nullptr);
        // For example, the "VT_I8" case has no XML out pointer and expects kXmlOutNull alone.
        EXPECT_EQ(hr,
                  (c.xmlOutPointer ? 0 : kXmlOutNull) | (inPointer ? 0 : kBufInNull)
                      | (c.bufOutPointer ? 0 : kBufOutNull));
        if (c.xmlOutPointer) {
            EXPECT_EQ(text(out), text(in));
            SysFreeString(out);
        }
        // With both buffers present the echo copies the buffer in to the buffer out. With only a
        // buffer out, its 77 travels to the server and back unchanged.
        if (c.bufOutPointer && inPointer) {
            expectSameVariant(bufOut.v, bufIn.v);
        } else if (c.bufOutPointer) {
            EXPECT_EQ(bufOut.v.ulVal, 77u) << "the server left it alone";
        }
        SysFreeString(in);
    }
}

// Results pass through untouched, including the positive 170 and 12 and the custom negative codes.
// The test also checks the two-way status, the caller's identity and an in-out buffer.
TEST_F(ZbrhalAcrossProcesses, ResultsAndStatusComeBackUntouched)
{
    ASSERT_NO_FATAL_FAILURE(activateAndFollowServer());
    const HRESULT answers[] = {S_OK,
                               S_FALSE,
                               170,
                               12,
                               static_cast<HRESULT>(0xE0010001),
                               static_cast<HRESULT>(0xE0010007),
                               E_NOTIMPL,
                               E_INVALIDARG};
    for (HRESULT answer : answers) {
        SCOPED_TRACE(answer);
        Variant bufIn;
        bufIn.v.vt = VT_UI4;
        bufIn.v.ulVal = static_cast<ULONG>(answer);
        // kAnswer returns the VT_UI4 it is given as the call's result.
        EXPECT_EQ(hal_->Control(kAnswer, nullptr, nullptr, &bufIn.v, nullptr), answer);
    }

    // The proxy sends 1234 and the stub hands it to the server. The server leaves it alone, so
    // 1234 comes back.
    LONG status = 1234;
    EXPECT_EQ(hal_->LockScanner(0, &status, kReportThread), E_INVALIDARG);
    EXPECT_EQ(status, 1234) << "a status the server did not write stays as it was";
    EXPECT_EQ(hal_->LockScanner(1, nullptr, kReportThread), E_INVALIDARG) << "NULL stays NULL";
    EXPECT_EQ(hal_->UnlockScanner(nullptr), E_INVALIDARG);

    // kReportCaller answers the caller's uid as the result and the caller's pid as the status,
    // both taken from the socket.
    EXPECT_EQ(hal_->LockScanner(1, &status, kReportCaller), static_cast<HRESULT>(::getuid()));
    EXPECT_EQ(status, static_cast<LONG>(::getpid())) << "the caller's pid from the socket";

    Variant buffer;
    makeBytes(buffer.v, 0, {1, 2, 0xFF});
    // Each byte goes up by one, with 0xFF wrapping to 0, and the array comes back in the same
    // VARIANT.
    EXPECT_EQ(hal_->Control(kIncrement, nullptr, nullptr, nullptr, &buffer.v), S_OK);
    ASSERT_EQ(buffer.v.vt, VT_ARRAY | VT_UI1);
    const BYTE *bytes = static_cast<const BYTE *>(buffer.v.parray->pvData);
    EXPECT_EQ(std::vector<BYTE>(bytes, bytes + 3), (std::vector<BYTE> {2, 3, 0}))
        << "[in,out] buffers come back";
}

// Read answers flags for NULL and empty names and the boundary shifted by 8. For example, boundary
// 3 with two empty names gives kRasterEmpty | kMetaEmpty | 0x300.
TEST_F(ZbrhalAcrossProcesses, ReadKeepsNullAndEmptyNamesApart)
{
    ASSERT_NO_FATAL_FAILURE(activateAndFollowServer());
    BSTR empty = SysAllocString(u"");
    BSTR name = SysAllocString(u"VB_1234_1");
    BSTR none = SysAllocString(u"None");
    struct Case {
        BSTR raster;
        BSTR meta;
        LONG boundary;
        LONG expected;
    };
    // Boundary 7 lies outside 1..6, yet the stub passes it on unchanged and the test server still
    // echoes it.
    const Case cases[] = {
        {nullptr, nullptr, 1, kRasterNull | kMetaNull | (1 << 8)},
        {empty, empty, 3, kRasterEmpty | kMetaEmpty | (3 << 8)},
        {name, none, 6, 6 << 8},
        {empty, nullptr, 7, kRasterEmpty | kMetaNull | (7 << 8)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(hal_->Read(c.raster, c.meta, c.boundary), c.expected) << c.boundary;
    }
    SysFreeString(empty);
    SysFreeString(name);
    SysFreeString(none);
}

// The proxy refuses VT_BOOL before anything is sent, so only that call fails.
TEST_F(ZbrhalAcrossProcesses, AVariantThatCannotTravelFailsTheCallAlone)
{
    ASSERT_NO_FATAL_FAILURE(activateAndFollowServer());
    Variant flag;
    flag.v.vt = VT_BOOL;
    flag.v.boolVal = VARIANT_TRUE;
    // The next call's S_OK shows the connection is still usable.
    EXPECT_EQ(hal_->Control(kEcho, nullptr, nullptr, &flag.v, nullptr), DISP_E_BADVARTYPE);
    LONG status = 0;
    EXPECT_EQ(hal_->UnlockScanner(&status), S_OK);
}

// Kills the server while a call is in flight. The blocked call gets the broken-call result, and
// every later call gets RPC_E_DISCONNECTED.
TEST_F(ZbrhalAcrossProcesses, ServerKilledMidCallGivesDisconnectErrors)
{
    ASSERT_NO_FATAL_FAILURE(activateAndFollowServer());
    platform::UniqueKernelHandle arrived = createEvent(kCallArrived);
    // Never set here, so the call stays blocked until the kill.
    platform::UniqueKernelHandle unblock = createEvent(kUnblock);
    HRESULT broken = S_OK;
    std::thread caller([&] { broken = hal_->Control(kBlock, nullptr, nullptr, nullptr, nullptr); });
    ASSERT_EQ(WaitForSingleObject(arrived.get(), kHangGuardMs), WAIT_OBJECT_0);
    TerminateProcess(server_.get(), 9);
    caller.join();
    // The blocked call's result differs from the one that later calls get.
    EXPECT_EQ(broken, static_cast<HRESULT>(0x800706BE));
    LONG status = 0;
    EXPECT_EQ(hal_->UnlockScanner(&status), RPC_E_DISCONNECTED);
    EXPECT_EQ(hal_->Read(nullptr, nullptr, 1), RPC_E_DISCONNECTED);
}

// The child peer started with "block-call" activates a server and blocks a call in it. This
// process has no proxy, so the server is found through its pid file.
TEST_F(ZbrhalAcrossProcesses, ClientKilledMidCallReleasesItsObject)
{
    platform::UniqueKernelHandle arrived = createEvent(kCallArrived);
    platform::UniqueKernelHandle unblock = createEvent(kUnblock);
    platform::UniqueKernelHandle released = createEvent(kReleased);
    scanstack::test::ChildProcess client("zbrhal_test_peer", {"block-call"});
    ASSERT_EQ(WaitForSingleObject(arrived.get(), kHangGuardMs), WAIT_OBJECT_0);
    // After the kill, the object must outlive the client until the call in progress returns.
    followServerByPidFile();
    ASSERT_TRUE(server_);
    client.kill(SIGKILL);
    ASSERT_TRUE(client.wait(std::chrono::milliseconds(kHangGuardMs)).has_value());
    // A zero wait that times out means the object has not been released yet.
    EXPECT_EQ(WaitForSingleObject(released.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the call in progress keeps its object";
    // Letting the blocked call return lets the server release the orphaned object and then exit.
    SetEvent(unblock.get());
    EXPECT_EQ(WaitForSingleObject(released.get(), kHangGuardMs), WAIT_OBJECT_0);
    EXPECT_TRUE(serverEnds());
}

// Replaces the class key with one that carries only an AppID, whose LocalService names a
// demand-start service running the peer in service mode.
TEST_F(ZbrhalAcrossProcesses, ActivationStartsTheServiceTheAppIdNames)
{
    RegDeleteTreeW(HKEY_CLASSES_ROOT, classKey().c_str());
    setClassesValue(classKey(), u"AppID", u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
    setClassesValue(u"AppID\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", u"LocalService",
                    u"ZbrhalTestService");
    // The program path is quoted so that the bin directory may contain spaces.
    const std::u16string command = u"\"" + platform::toUtf16(scanstack::test::binDir().string())
        + u"/zbrhal_test_peer\" service";
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    const SC_HANDLE service
        = CreateServiceW(manager, u"ZbrhalTestService", nullptr, SERVICE_ALL_ACCESS,
                         SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                         command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);

    ASSERT_NO_FATAL_FAILURE(activateAndFollowServer());
    // The object lives in the service's process, and the caller's uid and pid still reach it.
    EXPECT_EQ(serverPid_, static_cast<DWORD>(scanstack::test::servicePid("ZbrhalTestService")))
        << "the object lives in the service's process";
    LONG status = 0;
    EXPECT_EQ(hal_->LockScanner(1, &status, kReportCaller), static_cast<HRESULT>(::getuid()));
    EXPECT_EQ(status, static_cast<LONG>(::getpid()));

    hal_.Release();
    EXPECT_TRUE(serverEnds()) << "its last object gone, the service ends";
    EXPECT_TRUE(scanstack::test::waitForServiceState("ZbrhalTestService", SERVICE_STOPPED));
}

// The registration made in SetUp came before this world existed, so it is written again inside the
// deep world.
TEST_F(ZbrhalAcrossProcesses, ServedInAWorldDeeperThanASocketAddress)
{
    const scanstack::test::DeepWorld world;
    // Same program as SetUp; only the world differs.
    setClassesValue(classKey() + u"\\LocalServer32", nullptr, u"zbrhal_test_peer");
    ASSERT_NO_FATAL_FAILURE(activateAndFollowServer());
    BSTR in = SysAllocString(u"deep");
    BSTR out = nullptr;
    EXPECT_EQ(hal_->Control(kEcho, in, &out, nullptr, nullptr), kBufInNull | kBufOutNull);
    EXPECT_EQ(text(out), text(in));
    SysFreeString(in);
    SysFreeString(out);
    hal_.Release();
    EXPECT_TRUE(serverEnds());
}

// Each case starts from a deleted class key and registers only what it names.
TEST_F(ZbrhalAcrossProcesses, ActivationFailures)
{
    struct Case {
        const char *name;
        const char16_t *localServer;
        const char16_t *localService;
        IID iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {"program missing", u"no_such_program_here", nullptr, IID_IZBRHAL,
         CO_E_SERVER_EXEC_FAILURE},
        {"server ends without registering", u"zbrhal_test_peer exit-at-once", nullptr, IID_IZBRHAL,
         CO_E_SERVER_EXEC_FAILURE},
        {"service not installed", nullptr, u"ScanHalService", IID_IZBRHAL,
         CO_E_SERVER_EXEC_FAILURE},
        {"nothing serves the class", nullptr, nullptr, IID_IZBRHAL, REGDB_E_CLASSNOTREG},
        {"no proxy for the interface", u"zbrhal_test_peer", nullptr, IID_IDispatch, E_NOINTERFACE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case left behind.
        RegDeleteTreeW(HKEY_CLASSES_ROOT, classKey().c_str());
        if (c.localServer)
            setClassesValue(classKey() + u"\\LocalServer32", nullptr, c.localServer);
        if (c.localService) {
            setClassesValue(classKey(), u"AppID", u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
            setClassesValue(u"AppID\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", u"LocalService",
                            c.localService);
        }
        // A non-NULL sentinel: the call must set the pointer to NULL on failure.
        void *object = reinterpret_cast<void *>(1);
        EXPECT_EQ(CoCreateInstance(CLSID_TestHal, nullptr, CLSCTX_LOCAL_SERVER, c.iid, &object),
                  c.expected);
        // No failed activation may leave a pointer behind.
        EXPECT_EQ(object, nullptr);
    }
    /* The last case started a server that has no object to end with; TearDown stops it. */
    followServerByPidFile();
}

namespace {

/* Counts the calls that reach it. */
class CountingHal final : public platform::ComObject<platform::DispatchNotImplemented<IZBRHAL>>
{
public:
    // Every method counts the call and answers S_OK, so calls shows whether the stub ran the
    // method.
    HRESULT STDMETHODCALLTYPE LockScanner(LONG, LONG *, DWORD) override { return count(); }
    HRESULT STDMETHODCALLTYPE UnlockScanner(LONG *) override { return count(); }
    HRESULT STDMETHODCALLTYPE Control(LONG, BSTR, BSTR *, VARIANT *, VARIANT *) override
    {
        return count();
    }
    HRESULT STDMETHODCALLTYPE Read(BSTR, BSTR, LONG) override { return count(); }

    // Read after invokeStub returns: 0 for a refused payload, 1 for the exact one.
    int calls = 0;

private:
    HRESULT count()
    {
        ++calls;
        return S_OK;
    }
};

} // namespace

/* A call whose frame is not exactly its arguments ends the connection without running: a
 * lock or a control call must not take effect when its answer will never be sent. */
TEST(ZbrhalStub, ACallIsRunOnlyWhenItsFrameIsExactlyItsArguments)
{
    using platform::rpc::WireWriter;
    // Each case writes the exact arguments of its method, with pointer flags as single bytes.
    // LockScanner, for example, writes pid 1, flag 1, status 0 and timeout 500.
    struct Case {
        const char *name;
        uint16_t method;
        void (*arguments)(WireWriter &);
    };
    // Control sends code 8, a NULL XML in and three flags of 0, so it carries no VARIANT.
    const Case cases[] = {
        {"LockScanner", 0,
         [](WireWriter &w) {
             w.u32(1);
             w.u8(1);
             w.u32(0);
             w.u32(500);
         }},
        {"UnlockScanner", 1,
         [](WireWriter &w) {
             w.u8(1);
             w.u32(0);
         }},
        {"Control", 2,
         [](WireWriter &w) {
             w.u32(8);
             w.bstr(nullptr);
             w.u8(0);
             w.u8(0);
             w.u8(0);
         }},
        {"Read", 3,
         [](WireWriter &w) {
             w.bstr(nullptr);
             w.bstr(nullptr);
             w.u32(3);
         }},
    };
    const std::optional<platform::rpc::ProxyStub> stub = platform::rpc::findProxyStub(IID_IZBRHAL);
    ASSERT_TRUE(stub);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WireWriter writer;
        c.arguments(writer);
        // finish builds a whole frame; cutting off the header leaves the payload the stub reads.
        const std::vector<uint8_t> frame = writer.finish(platform::rpc::FrameKind::Call, 1, 0);
        const std::span<const uint8_t> exact
            = std::span(frame).subspan(platform::rpc::kFrameHeaderSize);
        std::vector<uint8_t> longer(exact.begin(), exact.end());
        longer.push_back(0);
        // One byte short and one extra zero byte: both must be refused without a call, while the
        // exact payload runs the method once.
        const std::span<const uint8_t> shorter = exact.first(exact.size() - 1);
        for (const std::span<const uint8_t> payload : {shorter, std::span<const uint8_t>(longer)}) {
            CountingHal hal;
            platform::rpc::WireReader in(payload);
            WireWriter out;
            // The static_cast gives the IZBRHAL pointer that invokeStub casts back from void*.
            EXPECT_FALSE(stub->invokeStub(static_cast<IZBRHAL *>(&hal), c.method, in, out))
                << payload.size() << " bytes for " << exact.size();
            EXPECT_EQ(hal.calls, 0) << payload.size() << " bytes for " << exact.size();
        }
        CountingHal hal;
        platform::rpc::WireReader in(exact);
        WireWriter out;
        // The exact payload is accepted and reaches the object once.
        EXPECT_TRUE(stub->invokeStub(static_cast<IZBRHAL *>(&hal), c.method, in, out));
        EXPECT_EQ(hal.calls, 1);
    }
}
