/*
 * The VBuffer stand-in: names, opening by name, bounds of views, pairing of Map and Unmap.
 */
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/memory/memoryapi.h"
#include "platform/oleaut/comutil.h"
#include "platform/text/utf.h"

#include "interfaces/imaging/IVBuffer.h"

#include "peers/imaging/testing/ImagingTestSupport.h"
#include "peers/imaging/tests/ImagingFixture.h"

using platform::ComPtr;

namespace imaging::testing {

namespace {

using VBufferTest = ImagingTest;

// SetName answers this for a name that no buffer has.
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002);

TEST_F(VBufferTest, CreateMakesANewBufferThatOthersOpenByItsName)
{
    ComPtr<IVBuffer> first = create<IVBuffer>(CLSID_VBuffer);
    ComPtr<IVBuffer> second = create<IVBuffer>(CLSID_VBuffer);
    ComPtr<IVBuffer> unnamed = create<IVBuffer>(CLSID_VBuffer);
    // Two buffers ask for the same base name, and a third gives none.
    ASSERT_EQ(first->Create(5000, _bstr_t(u"Meta")), S_OK);
    ASSERT_EQ(second->Create(100, _bstr_t(u"Meta")), S_OK);
    ASSERT_EQ(unnamed->Create(100, nullptr), S_OK);

    /* Two asking for one name still get buffers of their own. */
    const std::u16string firstName = bufferName(first);
    const std::u16string pid = platform::toUtf16(std::to_string(GetCurrentProcessId()));
    EXPECT_EQ(firstName.rfind(u"Global\\Meta_" + pid + u"_", 0), 0u) << platform::toUtf8(firstName);
    // The counter makes the second name differ, so the two buffers do not share memory.
    EXPECT_NE(bufferName(second), firstName);
    EXPECT_EQ(bufferName(unnamed).rfind(u"Global\\VB_" + pid + u"_", 0), 0u);

    BYTE *view = nullptr;
    // The view lies at the far end, bytes 4000 to 4999, so the shared bytes are checked past the
    // first page.
    ASSERT_EQ(first->Map(4000, 1000, &view), S_OK);
    const BYTE mark[] = {'s', 'h', 'a', 'r', 'e', 'd'};
    std::memcpy(view, mark, sizeof mark);
    ComPtr<IVBuffer> opened = create<IVBuffer>(CLSID_VBuffer);
    ASSERT_EQ(opened->SetName(_bstr_t(firstName.c_str())), S_OK);
    ULONGLONG size = 0;
    ASSERT_EQ(opened->GetSize(&size), S_OK);
    // The size read back is the 5000 given to Create, not one rounded up to whole pages.
    EXPECT_EQ(size, 5000u);
    BYTE *seen = nullptr;
    ASSERT_EQ(opened->Map(4000, sizeof mark, &seen), S_OK);
    EXPECT_EQ(std::memcmp(seen, mark, sizeof mark), 0);
    EXPECT_EQ(bufferName(opened), firstName);
    EXPECT_EQ(opened->Unmap(seen), S_OK);
    EXPECT_EQ(first->Unmap(view), S_OK);
}

TEST_F(VBufferTest, ANameThatIsStillHeldIsNeverShared)
{
    ComPtr<IVBuffer> first = create<IVBuffer>(CLSID_VBuffer);
    ASSERT_EQ(first->Create(64, nullptr), S_OK);
    const std::u16string name = bufferName(first);
    // The name is split at its last underscore: for a name ending _5 the counter is 5 and the stem
    // is everything up to and including that underscore.
    const size_t count = std::stoul(platform::toUtf8(name.substr(name.rfind(u'_') + 1)));
    const std::u16string stem = name.substr(0, name.rfind(u'_') + 1);

    /* The next two names are taken, as by a library loaded again in this process. */
    std::vector<platform::UniqueKernelHandle> taken;
    for (size_t next : {count + 1, count + 2}) {
        const std::u16string held = stem + platform::toUtf16(std::to_string(next));
        // The next two names are taken by mappings made straight through the kernel, outside any
        // VBuffer.
        taken.emplace_back(
            CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, held.c_str()));
        ASSERT_TRUE(taken.back());
    }
    ComPtr<IVBuffer> second = create<IVBuffer>(CLSID_VBuffer);
    ASSERT_EQ(second->Create(128, nullptr), S_OK);
    // Create passes over names already taken and lands on the third one after the first buffer's,
    // with the size it was asked for.
    EXPECT_EQ(bufferName(second), stem + platform::toUtf16(std::to_string(count + 3)));
    ULONGLONG size = 0;
    ASSERT_EQ(second->GetSize(&size), S_OK);
    EXPECT_EQ(size, 128u);
}

TEST_F(VBufferTest, WithoutABufferCallsAnswerUnexpectedAndMissingNamesFileNotFound)
{
    ComPtr<IVBuffer> buffer = create<IVBuffer>(CLSID_VBuffer);
    BYTE *view = nullptr;
    ULONGLONG size = 1;
    _bstr_t name;
    EXPECT_EQ(buffer->Map(0, 1, &view), E_UNEXPECTED);
    EXPECT_EQ(buffer->GetSize(&size), E_UNEXPECTED);
    EXPECT_EQ(buffer->GetName(name.GetAddress()), E_UNEXPECTED);
    EXPECT_EQ(buffer->SetName(_bstr_t(u"NoSuchBuffer")), kFileNotFound);
    // A zero size is refused.
    EXPECT_EQ(buffer->Create(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(buffer->Map(0, 1, nullptr), E_POINTER);

    /* A failed SetName keeps the buffer the object had. */
    ASSERT_EQ(buffer->Create(64, nullptr), S_OK);
    const std::u16string before = bufferName(buffer);
    EXPECT_EQ(buffer->SetName(_bstr_t(u"NoSuchBuffer")), kFileNotFound);
    EXPECT_EQ(bufferName(buffer), before);
}

TEST_F(VBufferTest, MapChecksItsRangeAgainstTheBuffer)
{
    // One page of 65536 bytes plus 17, so the buffer ends partway through a page and the last-byte
    // cases reach past the last full page.
    constexpr ULONGLONG kSize = 0x10000 + 17;
    constexpr ULONGLONG kMax = std::numeric_limits<ULONGLONG>::max();
    struct Case {
        ULONGLONG offset;
        ULONGLONG size;
        HRESULT expected;
    };
    const Case cases[] = {
        {0, kSize, S_OK},
        {kSize - 1, 1, S_OK},
        {3, 5, S_OK}, /* no alignment */
        {kSize, 1, E_INVALIDARG},
        {0, kSize + 1, E_INVALIDARG},
        {1, kSize, E_INVALIDARG},
        {0, 0, E_INVALIDARG},
        {kMax, 2, E_INVALIDARG},
        {2, kMax, E_INVALIDARG}, /* the sum wraps */
    };
    ComPtr<IVBuffer> buffer = create<IVBuffer>(CLSID_VBuffer);
    ASSERT_EQ(buffer->Create(kSize, nullptr), S_OK);
    BYTE *base = nullptr;
    // This view at offset 0 stays mapped so every later view can be compared to base + offset,
    // which shows all views come from one contiguous mapping.
    ASSERT_EQ(buffer->Map(0, 1, &base), S_OK);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " + " + std::to_string(c.size));
        // The view starts non-null so a refused Map can be seen to clear it.
        BYTE *view = reinterpret_cast<BYTE *>(1);
        EXPECT_EQ(buffer->Map(c.offset, c.size, &view), c.expected);
        if (c.expected == S_OK) {
            EXPECT_EQ(view, base + c.offset);
            // Writing the last byte of each granted range shows the whole range is writable.
            view[c.size - 1] = 0xA5; /* writable to its last byte */
            EXPECT_EQ(buffer->Unmap(view), S_OK);
        } else {
            EXPECT_EQ(view, nullptr);
        }
    }
    EXPECT_EQ(buffer->Unmap(base), S_OK);
}

TEST_F(VBufferTest, EachViewIsUnmappedOnceByThePointerItGave)
{
    ComPtr<IVBuffer> buffer = create<IVBuffer>(CLSID_VBuffer);
    ASSERT_EQ(buffer->Create(256, nullptr), S_OK);
    BYTE *a = nullptr;
    BYTE *b = nullptr;
    // Two maps at the same offset return the same pointer, yet each still needs its own Unmap.
    ASSERT_EQ(buffer->Map(16, 8, &a), S_OK);
    ASSERT_EQ(buffer->Map(16, 32, &b), S_OK);
    EXPECT_EQ(a, b);
    // A pointer inside a view that Map never returned is refused.
    EXPECT_EQ(buffer->Unmap(a + 1), E_INVALIDARG);
    EXPECT_EQ(buffer->Unmap(a), S_OK);
    EXPECT_EQ(buffer->Unmap(b), S_OK);
    // Both maps of a are already unmapped, so a third Unmap has nothing to pair with.
    EXPECT_EQ(buffer->Unmap(a), E_INVALIDARG);
    EXPECT_EQ(buffer->Unmap(nullptr), E_INVALIDARG);
}

} // namespace

} // namespace imaging::testing
