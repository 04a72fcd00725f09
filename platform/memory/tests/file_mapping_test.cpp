/*
 * File mappings within one process: creation and opening rules, view offsets and bounds,
 * access, the view table, and where named mappings keep their store.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/memory/memoryapi.h"
#include "platform/memory/tests/test_pattern.h"
#include "platform/world/sysinfo.h"
#include "platform/world/world.h"

using platform::UniqueKernelHandle;

namespace {

// The allocation granularity that view offsets must be multiples of, 65536 bytes;
// ViewOffsetsAndBounds checks that GetSystemInfo reports this same value.
constexpr DWORD kGranularity = 0x10000;
// 4 * 65536 + 100 = 262244 bytes: four whole blocks plus a 100-byte tail, so a view can start on
// the last, partial block and a bound can be overshot by exactly one byte.
constexpr DWORD kSize = 4 * kGranularity + 100;

// INVALID_HANDLE_VALUE asks for a mapping backed by no caller file. The high size word is 0, so
// sizes stay below 4 GiB. A null name gives an unnamed mapping.
HANDLE createMapping(const char16_t *name, DWORD size = kSize, DWORD protect = PAGE_READWRITE)
{
    return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, protect, 0, size, name);
}

// Offset 0 and length 0: a length of 0 maps from the offset to the end of the mapping, as the
// "whole mapping" case of ViewOffsetsAndBounds shows.
unsigned char *mapAll(HANDLE mapping, DWORD access = FILE_MAP_ALL_ACCESS)
{
    return static_cast<unsigned char *>(MapViewOfFile(mapping, access, 0, 0, 0));
}

/* Every file below the folder, relative to it. */
std::vector<std::string> filesBelow(const std::filesystem::path &folder)
{
    // Directories are skipped, so an empty folder gives an empty list. The sort makes the result
    // independent of the order in which the directory is iterated.
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
        if (!entry.is_directory())
            files.push_back(std::filesystem::relative(entry.path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

TEST(FileMapping, CreateAndOpenFollowTheNamespaceRules)
{
    // The last error must be 0 after a create that makes a new mapping. This is what separates a
    // fresh creation from the ERROR_ALREADY_EXISTS answer further down.
    UniqueKernelHandle first(createMapping(u"Global\\VB_1234_0"));
    ASSERT_TRUE(first);
    EXPECT_EQ(GetLastError(), 0u);
    unsigned char *view = mapAll(first.get());
    ASSERT_NE(view, nullptr);
    scanstack::test::fillPattern(view, kSize);

    /* Create of an existing name answers the mapping as it is: its size and data stay. */
    SetLastError(ERROR_ACCESS_DENIED);
    UniqueKernelHandle again(createMapping(u"Global\\VB_1234_0", 2 * kSize));
    ASSERT_TRUE(again);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The second create asked for 2 * kSize. A view one byte longer than kSize is still refused,
    // which shows the mapping kept its first size.
    EXPECT_EQ(MapViewOfFile(again.get(), FILE_MAP_READ, 0, 0, kSize + 1), nullptr);
    unsigned char *second = mapAll(again.get(), FILE_MAP_READ);
    ASSERT_NE(second, nullptr);
    // The same mapping mapped twice gives two distinct addresses over one store.
    EXPECT_NE(second, view);
    EXPECT_TRUE(scanstack::test::hasPattern(second, kSize));

    /* One store: a write through one view shows in the other. */
    view[kSize - 1] = scanstack::test::kMark;
    EXPECT_EQ(second[kSize - 1], scanstack::test::kMark);
    EXPECT_TRUE(UnmapViewOfFile(second));
    EXPECT_TRUE(UnmapViewOfFile(view));

    // Each entry is a call that must return null and the last error it must leave. call is a plain
    // function pointer, so each lambda must capture nothing and may use only literals and
    // constexpr values such as kSize.
    struct Refused {
        const char *what;
        HANDLE (*call)();
        DWORD error;
    };
    // The event is held through the whole table, so its name exists while the mapping calls meet
    // it as an object of another kind.
    UniqueKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, u"Global\\ZBR_dev_ON"));
    const Refused refused[] = {
        {"open of a missing name", [] { return OpenFileMappingW(FILE_MAP_READ, FALSE, u"Meta"); },
         ERROR_FILE_NOT_FOUND},
        {"open without a name", [] { return OpenFileMappingW(FILE_MAP_READ, FALSE, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"create over an event's name", [] { return createMapping(u"Global\\ZBR_dev_ON"); },
         ERROR_INVALID_HANDLE},
        {"open of an event's name",
         [] { return OpenFileMappingW(FILE_MAP_READ, FALSE, u"Global\\ZBR_dev_ON"); },
         ERROR_INVALID_HANDLE},
        {"size 0", [] { return createMapping(u"empty", 0); }, ERROR_INVALID_PARAMETER},
        {"size 0 unnamed", [] { return createMapping(nullptr, 0); }, ERROR_INVALID_PARAMETER},
        {"executable pages", [] { return createMapping(u"code", kSize, 0x40); },
         ERROR_INVALID_PARAMETER},
        {"reserved pages",
         [] { return createMapping(u"lazy", kSize, PAGE_READWRITE | 0x04000000); },
         ERROR_INVALID_PARAMETER},
        {"a file handle",
         [] {
             // Any file handle other than INVALID_HANDLE_VALUE is expected to be refused with
             // ERROR_NOT_SUPPORTED, before the handle value itself matters.
             return CreateFileMappingW(reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(8)), nullptr,
                                       PAGE_READWRITE, 0, kSize, nullptr);
         },
         ERROR_NOT_SUPPORTED},
        {"a bare prefix", [] { return createMapping(u"Global\\"); }, ERROR_INVALID_NAME},
        {"open of an empty name", [] { return OpenFileMappingW(FILE_MAP_READ, FALSE, u""); },
         ERROR_INVALID_NAME},
        {"a name over MAX_PATH",
         [] { return createMapping(std::u16string(MAX_PATH + 1, u'x').c_str()); },
         ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Refused &c : refused) {
        SCOPED_TRACE(c.what);
        // The last error is read right after the call, with nothing in between, so it is the error
        // of this case alone.
        EXPECT_EQ(c.call(), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }

    /* An empty name makes a mapping of this process alone. */
    UniqueKernelHandle unnamed(createMapping(u""));
    // Unlike the refused open of an empty name, a create with an empty name succeeds and reports
    // 0, as a new mapping.
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(GetLastError(), 0u);

    /* The last handle goes: the name is free again. */
    first.reset();
    // Both handles name the same mapping, and its views were unmapped above. The name is released
    // only once the second of the two handles is closed.
    again.reset();
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"Global\\VB_1234_0"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(FileMapping, ViewOffsetsAndBounds)
{
    UniqueKernelHandle mapping(createMapping(nullptr));
    ASSERT_TRUE(mapping);
    unsigned char *whole = mapAll(mapping.get());
    ASSERT_NE(whole, nullptr);
    scanstack::test::fillPattern(whole, kSize);

    SYSTEM_INFO info {};
    GetSystemInfo(&info);
    // This pins kGranularity to the platform's granularity, so the aligned offsets in the cases
    // below are aligned for the real system.
    EXPECT_EQ(info.dwAllocationGranularity, kGranularity);

    // bytes of 0 maps to the end of the mapping. checked is how many bytes from the view's start
    // are compared against the pattern, as it runs from the offset.
    struct Case {
        const char *what;
        uint64_t offset;
        SIZE_T bytes;
        DWORD error; /* 0: the view maps, and shows the data at the offset */
        size_t checked;
    };
    // 4 * 65536 = 262144, where the 100-byte tail starts.
    const uint64_t lastBlock = 4 * kGranularity;
    // Overflow cases: lastBlock + 101 = 262245 exceeds 262244 by one byte. 5 * 65536 lies beyond
    // the end even with length 0. A length of SIZE_MAX from 65536 must be refused rather than
    // wrap. Offsets 4096 and 1 are not multiples of 65536 and fail alignment instead of bounds.
    const Case cases[] = {
        {"the whole mapping", 0, 0, 0, kSize},
        {"one byte", 0, 1, 0, 1},
        {"a middle block", kGranularity, kGranularity, 0, kGranularity},
        {"the tail to the end", lastBlock, 0, 0, 100},
        {"the tail exactly", lastBlock, 100, 0, 100},
        {"one byte past the end", lastBlock, 101, ERROR_ACCESS_DENIED, 0},
        {"past the end from 0", 0, kSize + 1, ERROR_ACCESS_DENIED, 0},
        {"an offset past the end", 5 * kGranularity, 0, ERROR_ACCESS_DENIED, 0},
        {"an offset past 4 GiB", uint64_t {1} << 32, 1, ERROR_ACCESS_DENIED, 0},
        {"a length that wraps", kGranularity, SIZE_MAX, ERROR_ACCESS_DENIED, 0},
        {"a page offset", 4096, 1, ERROR_MAPPED_ALIGNMENT, 0},
        {"an odd offset", 1, 0, ERROR_MAPPED_ALIGNMENT, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the error first stops an error left by an earlier case from matching this one.
        SetLastError(0);
        // The 64-bit offset is split into high and low words. For example, 1 << 32 becomes high 1
        // and low 0.
        auto *view = static_cast<unsigned char *>(
            MapViewOfFile(mapping.get(), FILE_MAP_READ, static_cast<DWORD>(c.offset >> 32),
                          static_cast<DWORD>(c.offset), c.bytes));
        if (c.error != 0) {
            EXPECT_EQ(view, nullptr);
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        ASSERT_NE(view, nullptr);
        // patternByte mixes in the offset / 4096 term, so a view that shows the wrong page fails
        // here even when its byte count is right.
        EXPECT_TRUE(scanstack::test::hasPattern(view, c.checked, c.offset));
        EXPECT_TRUE(UnmapViewOfFile(view));
    }
    EXPECT_TRUE(UnmapViewOfFile(whole));
}

TEST(FileMapping, AccessOfHandlesAndViews)
{
    UniqueKernelHandle mapping(createMapping(u"Local\\access"));
    ASSERT_TRUE(mapping);
    unsigned char *shared = mapAll(mapping.get());
    ASSERT_NE(shared, nullptr);
    shared[0] = 1;

    /* A read-only handle gives read-only views and refuses writable ones. */
    UniqueKernelHandle readOnly(OpenFileMappingW(FILE_MAP_READ, FALSE, u"access"));
    // The open used the bare name "access" and found the mapping created as "Local\\access", so
    // the Local prefix and the bare name reach the same entry.
    ASSERT_TRUE(readOnly);
    EXPECT_EQ(MapViewOfFile(readOnly.get(), FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(MapViewOfFile(readOnly.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Access 0 is checked on the full-access handle, so the ERROR_INVALID_PARAMETER comes from the
    // empty mask and not from the handle's rights.
    EXPECT_EQ(MapViewOfFile(mapping.get(), 0, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    auto *reader = static_cast<const unsigned char *>(mapAll(readOnly.get(), FILE_MAP_READ));
    ASSERT_NE(reader, nullptr);
    // The read-only view sees the byte written through the writable view: both share one store.
    EXPECT_EQ(reader[0], 1);

    /* A copy-on-write view keeps its writes to itself, even through a read-only handle. */
    unsigned char *copy = mapAll(readOnly.get(), FILE_MAP_COPY);
    ASSERT_NE(copy, nullptr);
    // The write lands in the copy's private page. Both the shared view and the read-only view
    // still read 1.
    copy[0] = 2;
    EXPECT_EQ(shared[0], 1);
    EXPECT_EQ(reader[0], 1);

    /* A mapping created read-only refuses writable openings and views. */
    UniqueKernelHandle constant(createMapping(u"constant", kSize, PAGE_READONLY));
    ASSERT_TRUE(constant);
    // Even the creating handle cannot get a writable view of a PAGE_READONLY mapping.
    EXPECT_EQ(MapViewOfFile(constant.get(), FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, u"constant"), nullptr);
    // Only the last error of the refused open is checked; the refused view before it is checked by
    // its null result alone.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    UniqueKernelHandle constantReader(OpenFileMappingW(FILE_MAP_READ, FALSE, u"constant"));
    EXPECT_TRUE(constantReader);

    /* Mapping calls on handles of other kinds. */
    UniqueKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    EXPECT_EQ(MapViewOfFile(event.get(), FILE_MAP_READ, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    uid_t owner = 0;
    EXPECT_FALSE(GetFileMappingOwnerUid(event.get(), &owner));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // A null out-pointer is refused on a valid mapping handle, so the error comes from the
    // parameter and not from the handle.
    EXPECT_FALSE(GetFileMappingOwnerUid(mapping.get(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The owner is read through the read-only handle and equals this process's effective uid, so
    // it does not depend on which handle is asked.
    ASSERT_TRUE(GetFileMappingOwnerUid(readOnly.get(), &owner));
    EXPECT_EQ(owner, geteuid());
    ULONGLONG size = 0;
    EXPECT_FALSE(GetFileMappingSize(event.get(), &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(GetFileMappingSize(mapping.get(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ASSERT_TRUE(GetFileMappingSize(readOnly.get(), &size));
    // The size reported is the exact 262244 bytes that were asked for, not a size rounded up to
    // pages.
    EXPECT_EQ(size, kSize);

    // All three views come from distinct map calls, and each must unmap, including the
    // copy-on-write one.
    for (const void *view : {static_cast<const void *>(shared), static_cast<const void *>(reader),
                             static_cast<const void *>(copy)})
        EXPECT_TRUE(UnmapViewOfFile(view));
}

TEST(FileMapping, ViewsAreFoundByAnyAddressInside)
{
    UniqueKernelHandle mapping(createMapping(nullptr));
    ASSERT_TRUE(mapping);
    unsigned char *view = mapAll(mapping.get());
    ASSERT_NE(view, nullptr);
    // 0x5A fills every byte, so the view placed by MapViewOfFileEx below can be recognised by its
    // first byte.
    std::memset(view, 0x5A, kSize);

    // A length of 0 from an address inside the view flushes up to the end of that view.
    EXPECT_TRUE(FlushViewOfFile(view + 10, 0));
    EXPECT_TRUE(FlushViewOfFile(view + kSize - 1, 1));
    EXPECT_TRUE(FlushViewOfFile(view + 4097, 2 * kSize)); /* clamped to the view */
    // A stack variable gives an address that belongs to no view.
    int local = 0;
    // The three outside addresses are the first byte after the view, a stack address and null.
    // Each is refused by both FlushViewOfFile and UnmapViewOfFile with ERROR_INVALID_ADDRESS.
    for (const void *outside :
         {static_cast<const void *>(view + kSize), static_cast<const void *>(&local),
          static_cast<const void *>(nullptr)}) {
        EXPECT_FALSE(FlushViewOfFile(outside, 0));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
        EXPECT_FALSE(UnmapViewOfFile(outside));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    }
    /* An address in the middle unmaps the whole view, once. */
    EXPECT_TRUE(UnmapViewOfFile(view + kGranularity + 3));
    // The unmap through the middle address removed the whole view, so its base address no longer
    // belongs to any view.
    EXPECT_FALSE(UnmapViewOfFile(view));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));

    /* MapViewOfFileEx at a chosen, free and aligned address; taken or unaligned ones fail. */
    void *reserved = mmap(nullptr, 4 * kGranularity, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(reserved, MAP_FAILED);
    // This rounds up to the next multiple of 65536, for example 0x7f0000012000 becomes
    // 0x7f0000020000. Rounding adds at most 65535 bytes, so at least three whole blocks of the
    // four reserved remain after the aligned address.
    const auto aligned
        = (reinterpret_cast<uintptr_t>(reserved) + kGranularity - 1) / kGranularity * kGranularity;
    auto *wanted = reinterpret_cast<unsigned char *>(aligned);
    // Releasing the reservation leaves wanted as a free, aligned address for MapViewOfFileEx to
    // use.
    munmap(reserved, 4 * kGranularity);
    unsigned char *placed = static_cast<unsigned char *>(
        MapViewOfFileEx(mapping.get(), FILE_MAP_READ, 0, kGranularity, kGranularity, wanted));
    // The view of offset 65536, one block long, must land exactly at the requested address.
    ASSERT_EQ(placed, wanted);
    EXPECT_EQ(placed[0], 0x5A);
    // The same address is now taken by placed, so a second view there is refused.
    EXPECT_EQ(MapViewOfFileEx(mapping.get(), FILE_MAP_READ, 0, 0, kGranularity, wanted), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    // wanted + 4096 is free but not a multiple of 65536. An unaligned base address fails with
    // ERROR_INVALID_ADDRESS, not with the ERROR_MAPPED_ALIGNMENT that unaligned offsets give.
    EXPECT_EQ(MapViewOfFileEx(mapping.get(), FILE_MAP_READ, 0, 0, kGranularity, wanted + 4096),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    EXPECT_TRUE(UnmapViewOfFile(placed));
}

TEST(FileMapping, ANamedMappingOutlivesItsHandleWhileAViewIsHeld)
{
    // A raw handle is used because it is closed explicitly while its view lives on.
    HANDLE mapping = createMapping(u"Global\\outliving");
    ASSERT_NE(mapping, nullptr);
    unsigned char *view = mapAll(mapping);
    ASSERT_NE(view, nullptr);
    scanstack::test::fillPattern(view, kSize);
    // After this close, only the view keeps the named mapping, and its name must still open.
    ASSERT_TRUE(CloseHandle(mapping));

    UniqueKernelHandle opened(OpenFileMappingW(FILE_MAP_READ, FALSE, u"Global\\outliving"));
    ASSERT_TRUE(opened);
    unsigned char *again = mapAll(opened.get(), FILE_MAP_READ);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(scanstack::test::hasPattern(again, kSize));
    // With both handles closed, the two views alone hold the mapping.
    opened.reset();
    EXPECT_TRUE(UnmapViewOfFile(view));
    /* The view made through the second handle still holds it. */
    EXPECT_TRUE(scanstack::test::hasPattern(again, kSize));
    // Only the view made through the closed second handle remains, and the name still opens.
    UniqueKernelHandle third(OpenFileMappingW(FILE_MAP_READ, FALSE, u"Global\\outliving"));
    EXPECT_TRUE(third);
    third.reset();
    EXPECT_TRUE(UnmapViewOfFile(again));
    // The last view and the last handle are both gone, so the name is released.
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"Global\\outliving"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(FileMapping, NamesNeverBecomePaths)
{
    const std::filesystem::path root = platform::world::root();
    const std::filesystem::path stores = platform::world::runDir() / "mappings";
    // Each name holds path separators or dot components. Stored as paths, they could escape the
    // stores folder or collapse several names into one.
    const char16_t *names[]
        = {u"../../escape", u"..\\..\\escape", u"/tmp/escape", u"a/../../b", u"Global\\..", u"."};
    std::vector<UniqueKernelHandle> mappings;
    for (const char16_t *name : names) {
        mappings.emplace_back(createMapping(name, kGranularity));
        ASSERT_TRUE(mappings.back()) << GetLastError();
        // A last error of 0 means each create made a new mapping, so no two of these names fell
        // onto one entry.
        EXPECT_EQ(GetLastError(), 0u);
    }
    /* Each name is its own mapping. */
    for (size_t i = 0; i < mappings.size(); ++i) {
        auto *view = static_cast<unsigned char *>(mapAll(mappings[i].get()));
        ASSERT_NE(view, nullptr);
        // Byte 0 of mapping i gets i + 1, for example 5 for "Global\\..", so the reads below can
        // tell the mappings apart.
        view[0] = static_cast<unsigned char>(i + 1);
        EXPECT_TRUE(UnmapViewOfFile(view));
    }
    for (size_t i = 0; i < mappings.size(); ++i) {
        UniqueKernelHandle opened(OpenFileMappingW(FILE_MAP_READ, FALSE, names[i]));
        ASSERT_TRUE(opened);
        auto *view = static_cast<unsigned char *>(mapAll(opened.get(), FILE_MAP_READ));
        ASSERT_NE(view, nullptr);
        // Reopened by its name, each mapping must show the byte written under that same name.
        EXPECT_EQ(view[0], i + 1);
        EXPECT_TRUE(UnmapViewOfFile(view));
    }

    /* The stores are files of the mappings folder, none of them open to everyone. */
    size_t storeCount = 0;
    // The whole root is scanned, so a store written anywhere under it is seen. Only files under
    // run/mappings/ are counted, and any leftover store from another mapping would raise the
    // count.
    for (const std::string &file : filesBelow(root)) {
        if (!file.starts_with("run/mappings/"))
            continue;
        ++storeCount;
        struct stat status {
        };
        ASSERT_EQ(stat((root / file).c_str(), &status), 0);
        // 0600: read and write for the owner only.
        EXPECT_EQ(status.st_mode & 0777, 0600u) << file;
    }
    EXPECT_EQ(storeCount, mappings.size());
    // "../../escape" joined as a path would land one or two levels above the root. Neither place
    // may hold an "escape" file.
    for (const std::filesystem::path &above :
         {root.parent_path(), root.parent_path().parent_path()})
        EXPECT_FALSE(std::filesystem::exists(above / "escape")) << above;
    struct stat folder {
    };
    ASSERT_EQ(stat(stores.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    mappings.clear();
    // Closing the last handle of each mapping removes its store, leaving the folder empty.
    EXPECT_TRUE(filesBelow(stores).empty());
}
