/*
 * The CoInstaller log file.
 *
 * The log is appended with POSIX calls: the platform layer's file calls serve devices only,
 * and the log needs an append that refuses links.
 */
#include "foundation/util/CoInstallerLog.h"

#include <cstdarg>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/base/owner_only.h"
#include "platform/base/unique_handle.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/text/utf.h"
#include "platform/text/wformat.h"
#include "platform/world/world.h"

namespace {

/* Text-mode output: every line feed is written as CR LF. */
std::string textModeUtf8(const std::u16string &text)
{
    const std::string narrow = platform::toUtf8(text);
    std::string out;
    out.reserve(narrow.size() + 8);
    for (const char c : narrow) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

} // namespace

void PrintCoInstallerLog(const WCHAR *format, ...)
{
    const platform::UniqueFd fd
        = platform::openOwnerOnly(platform::world::fromWindowsPath(u"C:\\Log\\CoInstaller.log"),
                                  O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW);
    if (!fd)
        return;

    struct tm local = {};
    const time_t now = time(nullptr);
    const bool converted = now != static_cast<time_t>(-1) && localtime_r(&now, &local);
    if (!converted)
        local = tm {};

    std::u16string line = platform::formatWide(
        u"%d/%02d/%02d %02d:%02d:%02d:%03d PID:%08X TID:%08X ",
        converted ? local.tm_year + 1900 : 0, converted ? local.tm_mon + 1 : 0, local.tm_mday,
        local.tm_hour, local.tm_min, local.tm_sec, 0, GetCurrentProcessId(), GetCurrentThreadId());
    va_list args;
    va_start(args, format);
    line += platform::vformatWide(format, args);
    va_end(args);
    line += u'\n';

    const std::string bytes = textModeUtf8(line);
    /* Best effort: a line that can't be written is lost, as with a missing folder. */
    [[maybe_unused]] const ssize_t written = write(fd.get(), bytes.data(), bytes.size());
}
