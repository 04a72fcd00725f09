/*
 * Appending log entries. The file is opened for each entry: processes come and go, and a
 * removed Log folder is made again at the next entry.
 */
#include "platform/world/log_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "platform/base/log.h"
#include "platform/base/owner_only.h"
#include "platform/base/unique_handle.h"
#include "platform/text/utf.h"
#include "platform/world/sysinfo.h"
#include "platform/world/world.h"

PLATFORM_LOG_CATEGORY(LogFile, "Platform.LogFile")

namespace platform::world::detail {

bool appendLogEntry(const char *fileName, std::string_view fields)
{
    const std::filesystem::path folder = root() / "Log";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        ensure();

    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u pid=%d ", now.wYear,
                  now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
                  static_cast<int>(getpid()));
    std::string line = stamp;
    line += fields;
    line += '\n';

    const std::filesystem::path path = folder / fileName;
    const UniqueFd fd = openOwnerOnly(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW);
    if (!fd) {
        PLOG(LogFile, Warn) << "cannot open " << path << ": " << std::strerror(errno);
        return false;
    }
    const ssize_t written = write(fd.get(), line.data(), line.size());
    if (written != static_cast<ssize_t>(line.size())) {
        PLOG(LogFile, Warn) << "short write to " << path;
        return false;
    }
    return true;
}

std::string quoted(std::u16string_view text)
{
    std::string out = "\"";
    for (char c : toUtf8(text)) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    out += '"';
    return out;
}

} // namespace platform::world::detail
