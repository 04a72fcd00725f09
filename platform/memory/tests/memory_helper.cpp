/*
 * The second process of the file-mapping tests and benchmark. The first argument names
 * what it does; names arrive as UTF-8. Results come back as the exit status: 0 for success,
 * else the low byte of the Windows error (or 99 for data that is not as expected, 98 for a
 * holder whose starter has already ended).
 *
 *   hold NAME SIZE READY         creates the mapping NAME of SIZE bytes, fills it with the
 *                                test pattern, sets the event READY, and sleeps until killed
 *                                or until its starter ends
 *   hold-view NAME SIZE READY    the same, but closes the mapping's handle first and keeps
 *                                only its view
 *   check-and-mark NAME SIZE     opens NAME, checks that it has SIZE bytes holding the test
 *                                pattern, then writes kMark to its first and last byte and
 *                                flushes
 */
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include <sys/prctl.h>

#include "platform/base/lasterror.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/memory/memoryapi.h"
#include "platform/memory/tests/test_pattern.h"
#include "platform/text/utf.h"

namespace {

int failure()
{
    return static_cast<int>(GetLastError() & 0xFF);
}

int hold(const std::u16string &name, DWORD size, const std::u16string &ready, bool viewOnly)
{
    /* A holder outliving a starter that died would keep the starter's output open, and its
     * test would wait for it to the end of its time. */
    const pid_t starter = getppid();
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != starter)
        return 98;
    HANDLE mapping
        = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
    if (!mapping)
        return failure();
    auto *view = static_cast<unsigned char *>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!view)
        return failure();
    scanstack::test::fillPattern(view, size);
    if (viewOnly && !CloseHandle(mapping))
        return failure();
    platform::UniqueKernelHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, ready.c_str()));
    if (!event || !SetEvent(event.get()))
        return failure();
    for (;;)
        pause();
}

int checkAndMark(const std::u16string &name, size_t size)
{
    platform::UniqueKernelHandle mapping(
        OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()));
    if (!mapping)
        return failure();
    if (MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, size + 1))
        return 99; /* the mapping is larger than it was made */
    auto *view
        = static_cast<unsigned char *>(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
    if (!view)
        return failure();
    if (!scanstack::test::hasPattern(view, size))
        return 99;
    view[0] = scanstack::test::kMark;
    view[size - 1] = scanstack::test::kMark;
    if (!FlushViewOfFile(view, 0) || !UnmapViewOfFile(view))
        return failure();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return 100;
    const std::string_view mode = argv[1];
    const std::u16string name = platform::toUtf16(argv[2]);
    if ((mode == "hold" || mode == "hold-view") && argc == 5)
        return hold(name, static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)),
                    platform::toUtf16(argv[4]), mode == "hold-view");
    if (mode == "check-and-mark")
        return checkAndMark(name, std::strtoul(argv[3], nullptr, 10));
    return 100;
}
