/*
 * An emitter for the sink tests: each entry becomes the line
 * "<company>|<level>|<pid>|<tid>|<timestamp>|<source>|<text>" in <world>/Log/<library file
 * name>.log, so copies of the library under different names record apart. The name comes
 * from the process's mappings, which name the real file whatever path loaded it.
 */
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "interfaces/diag/OrvDiagEmit.h"

namespace {

std::string text(const WCHAR *s)
{
    return s ? platform::toUtf8(s) : std::string("(null)");
}

/* The file name of the mapping that holds this code. */
std::string ownFileName()
{
    const auto self = reinterpret_cast<uintptr_t>(&ownFileName);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long begin = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &begin, &end) != 2 || self < begin || self >= end)
            continue;
        const size_t slash = line.find('/');
        if (slash != std::string::npos)
            return std::filesystem::path(line.substr(slash)).filename();
    }
    return "unknown";
}

} // namespace

extern "C" __attribute__((visibility("default"))) HRESULT
Emit(const WCHAR *company, LogEntryClass level, DWORD processId, DWORD threadId,
     const WCHAR *timestamp, const WCHAR *source, const WCHAR *entry)
{
    const std::string name = ownFileName();
    const std::string line = text(company) + "|" + std::to_string(level) + "|"
        + std::to_string(processId) + "|" + std::to_string(threadId) + "|" + text(timestamp) + "|"
        + text(source) + "|" + text(entry) + "\n";
    const int fd = open((platform::world::root() / "Log" / (name + ".log")).c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return 1;
    const bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    return ok ? 0 : 1;
}
