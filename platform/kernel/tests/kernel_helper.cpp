/*
 * The second process of the kernel tests and benchmarks. The first argument names what it
 * does; names of objects arrive as UTF-8. Results come back as the exit status: 0 for
 * success, else the low byte of the Windows error (or of the wait result).
 *
 *   print-argv ...                  writes its argument vector, NUL-terminated, to argv.out
 *                                   in its current folder
 *   exit CODE                       ends with CODE
 *   sleep                           sleeps until killed
 *   set-event NAME                  opens the event and sets it
 *   wait-event NAME MS              opens the event and waits for it: 0 signaled, 1 timed out
 *   release-semaphore NAME COUNT    opens the semaphore and releases COUNT
 *   hold KIND NAME READY            creates the event, semaphore or mutex (owned) NAME, sets
 *                                   the event READY, and sleeps until killed
 *   event-pong PING PONG            forever: waits for PING, sets PONG
 *   pipe-pong IN OUT                forever: reads a byte from fd IN, writes it to fd OUT;
 *                                   ends at end of file
 *   zombie-child FILE               starts a child that ends at once, writes its pid to FILE
 *                                   once it has ended, and sleeps until killed without reaping
 *                                   it
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include <sys/wait.h>

#include "platform/base/lasterror.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/text/utf.h"

namespace {

int failure()
{
    return static_cast<int>(GetLastError() & 0xFF);
}

int sleepForever()
{
    for (;;)
        pause();
}

int printArgv(int argc, char **argv)
{
    FILE *out = std::fopen("argv.out", "wb");
    if (!out)
        return 1;
    for (int i = 0; i < argc; ++i)
        std::fwrite(argv[i], 1, std::string_view(argv[i]).size() + 1, out);
    return std::fclose(out) == 0 ? 0 : 1;
}

int setEvent(const std::u16string &name)
{
    platform::UniqueKernelHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str()));
    return event && SetEvent(event.get()) ? 0 : failure();
}

int waitEvent(const std::u16string &name, DWORD milliseconds)
{
    platform::UniqueKernelHandle event(OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
    if (!event)
        return failure();
    const DWORD result = WaitForSingleObject(event.get(), milliseconds);
    return result == WAIT_OBJECT_0 ? 0 : result == WAIT_TIMEOUT ? 1 : failure();
}

int releaseSemaphore(const std::u16string &name, LONG count)
{
    platform::UniqueKernelHandle semaphore(
        OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, name.c_str()));
    return semaphore && ReleaseSemaphore(semaphore.get(), count, nullptr) ? 0 : failure();
}

int hold(std::string_view kind, const std::u16string &name, const std::u16string &ready)
{
    HANDLE object = nullptr;
    if (kind == "event")
        object = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    else if (kind == "semaphore")
        object = CreateSemaphoreW(nullptr, 0, 1, name.c_str());
    else if (kind == "mutex")
        object = CreateMutexW(nullptr, TRUE, name.c_str());
    if (!object)
        return failure();
    const int result = setEvent(ready);
    return result != 0 ? result : sleepForever();
}

int eventPong(const std::u16string &pingName, const std::u16string &pongName)
{
    platform::UniqueKernelHandle ping(OpenEventW(SYNCHRONIZE, FALSE, pingName.c_str()));
    platform::UniqueKernelHandle pong(OpenEventW(EVENT_MODIFY_STATE, FALSE, pongName.c_str()));
    if (!ping || !pong)
        return failure();
    while (WaitForSingleObject(ping.get(), INFINITE) == WAIT_OBJECT_0)
        SetEvent(pong.get());
    return failure();
}

int pipePong(int in, int out)
{
    char byte;
    while (read(in, &byte, 1) == 1)
        if (write(out, &byte, 1) != 1)
            return 1;
    return 0;
}

int zombieChild(const char *file)
{
    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0)
        _exit(0);
    siginfo_t info {};
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0)
        return 1;
    const std::string temporary = std::string(file) + ".part";
    FILE *out = std::fopen(temporary.c_str(), "w");
    if (!out || std::fprintf(out, "%d", static_cast<int>(child)) < 0 || std::fclose(out) != 0
        || std::rename(temporary.c_str(), file) != 0)
        return 1;
    return sleepForever();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 100;
    const std::string_view mode = argv[1];
    const auto wide = [&](int i) { return platform::toUtf16(i < argc ? argv[i] : ""); };
    const auto number = [&](int i) { return i < argc ? std::strtol(argv[i], nullptr, 10) : 0; };
    if (mode == "print-argv")
        return printArgv(argc, argv);
    if (mode == "exit")
        return static_cast<int>(number(2));
    if (mode == "sleep")
        return sleepForever();
    if (mode == "set-event")
        return setEvent(wide(2));
    if (mode == "wait-event")
        return waitEvent(wide(2), static_cast<DWORD>(number(3)));
    if (mode == "release-semaphore")
        return releaseSemaphore(wide(2), static_cast<LONG>(number(3)));
    if (mode == "hold" && argc == 5)
        return hold(argv[2], wide(3), wide(4));
    if (mode == "event-pong")
        return eventPong(wide(2), wide(3));
    if (mode == "zombie-child" && argc == 3)
        return zombieChild(argv[2]);
    if (mode == "pipe-pong")
        return pipePong(static_cast<int>(number(2)), static_cast<int>(number(3)));
    return 100;
}
