/*
 * The exports' frame, through scanlld.dll as its callers load it: the argument refusals, the
 * lists answered without a device, the open's own checks, the supported-settings fallback
 * and Read's argument checks. None of these needs an open device.
 */
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/kernel/synchapi.h"
#include "platform/module/library.h"
#include "platform/text/utf.h"

#include "interfaces/lld/LLDControlCodes.h"

#include "scanlld/api/tests/ApiTestSupport.h"
#include "sim/engine/engine.h"
#include "sim/server/simulated_scanner.h"

namespace {

using scanlld::test::callControl;
using scanlld::test::ControlArgs;
using scanlld::test::ControlResult;
using scanlld::test::kGuard;
using scanlld::test::LLDLibrary;

// This fixture loads only the library; no scanner is plugged and no device is opened.
class LLDExportsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(lld_.loaded()); }

    LLDLibrary lld_;
};

// Each listed name must be absent from the module's exports. The exports that LLDLibrary itself
// calls are not checked by this loop.
TEST_F(LLDExportsTest, ExportsOnlyControlAndRead)
{
    // GetModuleHandleW finds the copy that lld_ already loaded and takes no reference of its own,
    // so nothing here needs freeing.
    HMODULE module = GetModuleHandleW(u"scanlld.dll");
    ASSERT_NE(module, nullptr);
    for (const char *name : {"DoControl", "DoRead", "LockScannerClass", "OpenDevice",
                             "ReleaseAllDevices", "StartDiagSink", "SysAllocString"})
        EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
}

// Every case must fail without writing an out string or a result document, and the output buffer's
// first byte must keep its guard.
TEST_F(LLDExportsTest, RefusalsWithoutADeviceWriteNothing)
{
    struct Case {
        const char *what;
        ControlArgs args;
    };
    // The fixture never opens a device, so no handle value, this one included, names a device.
    const PVOID unknown = reinterpret_cast<PVOID>(0x5eed);
    const Case cases[] = {
        {"no result document pointer, valid code",
         {.code = LLD_CC_GET_NAMESPACE_LIST, .wantError = false}},
        {"no result document pointer, open",
         {.code = LLD_CC_OPEN, .in = u"x", .capacity = 8, .wantError = false}},
        {"hardware reset, no device", {.code = LLD_CC_RESET_HARDWARE}},
        {"hardware reset, unknown handle", {.handle = unknown, .code = LLD_CC_RESET_HARDWARE}},
        {"string out missing", {.code = LLD_CC_GET_SCANNERS, .wantOut = false}},
        {"string in missing before string out", {.code = LLD_CC_GET_SCHEMA, .wantOut = false}},
        {"buffer out missing", {.code = LLD_CC_OPEN, .in = u"x"}},
        {"buffer out without a size",
         {.code = LLD_CC_OPEN, .in = u"x", .capacity = 8, .wantSize = false}},
        {"unknown code", {.code = 0x00000099}},
        {"unknown code with flags that pass", {.code = 0x20000099}},
        {"device code, no handle", {.code = LLD_CC_STATUS, .capacity = 4}},
        {"device code, unknown handle", {.handle = unknown, .code = LLD_CC_GET_CURRENT}},
        {"forced device code, unknown handle",
         {.handle = unknown, .code = LLD_CC_SESSION_STATE_CHANGED, .bufferIn = 0x4112}},
        {"close, unknown handle", {.handle = unknown, .code = LLD_CC_CLOSE}},
        {"unknown device code, unknown handle", {.handle = unknown, .code = 0x80000099}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ControlResult result = callControl(lld_, c.args);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error);
        EXPECT_FALSE(result.out);
        // Open cases are left out of the guard check because a refused open may clear its buffer,
        // as the small-buffer test shows with zeros.
        if (c.args.capacity && c.args.code != LLD_CC_OPEN) {
            EXPECT_EQ(result.buffer[0], kGuard);
        }
    }
}

// The text is compared exactly, whitespace runs included, so any change in spacing fails this
// test. No device is needed to answer.
TEST_F(LLDExportsTest, NamespaceListIsTheFixedText)
{
    const ControlResult result = callControl(lld_, {.code = LLD_CC_GET_NAMESPACE_LIST});
    ASSERT_TRUE(result.ok);
    EXPECT_FALSE(result.error);
    ASSERT_TRUE(result.out);
    EXPECT_EQ(*result.out,
              u"<NamespaceList>         "
              u"<Namespace>http://schemas.damsur.example/xmlschemas/1.0/Scanner</Namespace>"
              u"         "
              u"<Namespace>http://schemas.damsur.example/xmlschemas/1.0/ZBRTypes</Namespace>"
              u"         "
              u"<Namespace>http://schemas.damsur.example/xmlschemas/1.0/Transform</Namespace>"
              u"         "
              u"<Namespace>http://schemas.damsur.example/xmlschemas/1.0/Document</Namespace>"
              u"       </NamespaceList>");
}

// Every URI tried, a known namespace or an arbitrary one, is refused with neither an out string
// nor a result document.
TEST_F(LLDExportsTest, SchemasAreNotCarried)
{
    for (const std::u16string &uri :
         {std::u16string(kLLDNamespaceScanner), std::u16string(kLLDNamespaceDocument),
          std::u16string(u"urn:x")}) {
        SCOPED_TRACE(platform::toUtf8(uri));
        const ControlResult result = callControl(lld_, {.code = LLD_CC_GET_SCHEMA, .in = uri});
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.out);
        EXPECT_FALSE(result.error);
    }
}

// With nothing plugged, the list is the root element alone, separated by a CRLF.
TEST_F(LLDExportsTest, DeviceListWithoutScannersIsEmpty)
{
    const ControlResult result = callControl(lld_, {.code = LLD_CC_GET_SCANNERS});
    ASSERT_TRUE(result.ok);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.out, u"<DeviceList ScannerModel=\"PQMT\">\r\n</DeviceList>");
}

// Entries are tab-indented and CRLF-separated, each path in a CDATA section. The test expects the
// scanner plugged first to be listed first, with ID 0.
TEST_F(LLDExportsTest, DeviceListNamesEachScannerOfTheModel)
{
    sim::Engine first, second;
    sim::SimulatedScanner one(first, "1"), two(second, "2");
    ASSERT_TRUE(one.plug());
    ASSERT_TRUE(two.plug());
    const ControlResult result = callControl(lld_, {.code = LLD_CC_GET_SCANNERS});
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.out,
              u"<DeviceList ScannerModel=\"PQMT\">\r\n\t<DeviceID ID=\"0\"><![CDATA["
                  + one.interfacePath() + u"]]></DeviceID>\r\n\t<DeviceID ID=\"1\"><![CDATA["
                  + two.interfacePath() + u"]]></DeviceID>\r\n</DeviceList>");
}

// The present event is signalled, so the failure comes from the capacity of 7, one short of the
// handle. The first 7 bytes are zeroed, the guard bytes after them are untouched, and the empty
// log shows no engine command was sent.
TEST_F(LLDExportsTest, OpenWithASmallBufferWritesOnlyItsCapacity)
{
    sim::Engine engine;
    sim::SimulatedScanner scanner(engine, "1");
    ASSERT_TRUE(scanner.plug());
    auto present = scanlld::test::signalPresent(scanner.interfacePath());
    const ControlResult result
        = callControl(lld_, {.code = LLD_CC_OPEN, .in = scanner.interfacePath(), .capacity = 7});
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.size, 0u);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(result.buffer[i], 0) << i;
    for (size_t i = 7; i < sizeof result.buffer; ++i)
        EXPECT_EQ(result.buffer[i], kGuard) << i;
    EXPECT_TRUE(engine.commandLog().empty()) << engine.commandLogText();
}

// An open must fail with a null handle if the present event is missing or not signalled, or if the
// path is not a device path. The empty log at the end shows none of these opens reached the
// engine.
TEST_F(LLDExportsTest, OpenOfADeviceThatIsNotPresentMakesNoDriverObject)
{
    sim::Engine engine;
    sim::SimulatedScanner scanner(engine, "1");
    ASSERT_TRUE(scanner.plug());
    const std::u16string path = scanner.interfacePath();
    auto tryOpen
        = [&] { return callControl(lld_, {.code = LLD_CC_OPEN, .in = path, .capacity = 8}); };

    ControlResult result = tryOpen();
    EXPECT_FALSE(result.ok) << "no present event";
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.size, 0u);
    EXPECT_EQ(result.handle(), nullptr);

    auto present = scanlld::test::signalPresent(path);
    // After ResetEvent the event still exists but is unsignalled. This case is therefore kept
    // apart from the one where the event is missing.
    ASSERT_TRUE(ResetEvent(present.get()));
    result = tryOpen();
    EXPECT_FALSE(result.ok) << "present event reset";
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.handle(), nullptr);

    result = callControl(lld_, {.code = LLD_CC_OPEN, .in = u"\\\\?\\usb#pid_0d5e", .capacity = 8});
    EXPECT_FALSE(result.ok) << "not a device path";
    EXPECT_TRUE(engine.commandLog().empty()) << engine.commandLogText();
}

// Even with a handle no open produced, GET_SUPPORTED answers with the compiled-in description.
// Without an out pointer it is refused with no document.
TEST_F(LLDExportsTest, SupportedSettingsFallBackToTheCompiledInDescription)
{
    const ControlResult result = callControl(
        lld_, {.handle = reinterpret_cast<PVOID>(0x5eed), .code = LLD_CC_GET_SUPPORTED});
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.error);
    ASSERT_TRUE(result.out);
    // rfind with position 0 tests for a prefix, so "<?xml" must come first in the string, with no
    // byte-order mark before it.
    EXPECT_EQ(result.out->rfind(u"<?xml", 0), 0u) << "the text after the byte-order mark";
    EXPECT_NE(result.out->find(u"PQMT"), std::u16string::npos);

    const ControlResult noOut = callControl(lld_,
                                            {.handle = reinterpret_cast<PVOID>(0x5eed),
                                             .code = LLD_CC_GET_SUPPORTED,
                                             .wantOut = false});
    EXPECT_FALSE(noOut.ok);
    EXPECT_FALSE(noOut.error);
}

// Each case withholds one argument, gives capacity 0, or passes a handle no open produced. Every
// one must fail and leave all outputs as they were.
TEST_F(LLDExportsTest, ReadChecksItsArgumentsAndTouchesNothingOnRefusal)
{
    struct Case {
        const char *what;
        bool handle, buffer, size, meta, boundary;
        SIZE_T capacity;
    };
    const Case cases[] = {
        {"no handle", false, true, true, true, true, 16},
        {"no buffer", true, false, true, true, true, 16},
        {"no size", true, true, false, true, true, 16},
        {"capacity 0", true, true, true, true, true, 0},
        {"no metadata pointer", true, true, true, false, true, 16},
        {"no boundary pointer", true, true, true, true, false, 16},
        {"unknown handle", true, true, true, true, true, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BYTE buffer[16];
        std::memset(buffer, kGuard, sizeof buffer);
        SIZE_T size = c.capacity;
        // The caller's own BSTR is put in first. Comparing both the pointer and the text
        // afterwards shows the refused Read neither replaced nor freed it. UniqueBstr frees it at
        // the end of each iteration.
        platform::UniqueBstr held(SysAllocString(u"caller's"));
        BSTR meta = held.get();
        // A sentinel value that a refused Read must leave unchanged.
        DWORD boundary = 0xB0B0;
        const BOOL ok = lld_.read(c.handle ? reinterpret_cast<PVOID>(0x5eed) : nullptr,
                                  c.buffer ? buffer : nullptr, c.size ? &size : nullptr,
                                  c.meta ? &meta : nullptr, c.boundary ? &boundary : nullptr);
        EXPECT_FALSE(ok);
        EXPECT_EQ(meta, held.get());
        EXPECT_EQ(std::u16string(meta), u"caller's");
        EXPECT_EQ(size, c.capacity);
        EXPECT_EQ(boundary, 0xB0B0u);
        EXPECT_EQ(buffer[0], kGuard);
    }
}

} // namespace
