/*
 * OrvDiagEmit.dll: the diagnostics emitter. Each entry becomes one UTF-8 line of
 * <world>/Log/Diag.log:
 *
 *     <time stamp> <ERROR|WARN|INFO|level number> <company> <source> <pid>:<tid> <text>
 *
 * Decisions: the file is opened at the first entry (O_APPEND, O_NOFOLLOW, mode 0600) and kept
 * open; each line is one write(2), so the processes of a machine append without
 * interleaving. Carriage returns and line feeds of the text become "\r" and "\n" so an entry
 * stays on its line; a null text is empty. An entry that can't be written is dropped.
 */
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

#include "platform/base/owner_only.h"
#include "platform/base/winerror.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "interfaces/diag/OrvDiagEmit.h"

namespace {

int logFile()
{
    static const int fd = [] {
        const std::filesystem::path folder = platform::world::root() / "Log";
        platform::makeOwnerOnlyFolders(folder);
        return platform::openOwnerOnly(folder / "Diag.log",
                                       O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW)
            .release();
    }();
    return fd;
}

void appendText(std::string &line, const WCHAR *text)
{
    if (!text)
        return;
    for (char c : platform::toUtf8(text)) {
        if (c == '\r')
            line += "\\r";
        else if (c == '\n')
            line += "\\n";
        else
            line += c;
    }
}

const char *levelName(LogEntryClass level)
{
    switch (level) {
    case LOG_ENTRY_ERROR:
        return "ERROR";
    case LOG_ENTRY_WARNING:
        return "WARN";
    case LOG_ENTRY_INFO:
        return "INFO";
    }
    return nullptr;
}

} // namespace

extern "C" __attribute__((visibility("default"))) HRESULT
Emit(const WCHAR *company, LogEntryClass level, DWORD processId, DWORD threadId,
     const WCHAR *timestamp, const WCHAR *source, const WCHAR *text)
{
    const int fd = logFile();
    if (fd < 0)
        return E_FAIL;
    std::string line;
    line.reserve(256);
    appendText(line, timestamp);
    line += ' ';
    const char *name = levelName(level);
    line += name ? name : std::to_string(static_cast<DWORD>(level));
    line += ' ';
    appendText(line, company);
    line += ' ';
    appendText(line, source);
    line += ' ' + std::to_string(processId) + ':' + std::to_string(threadId) + ' ';
    appendText(line, text);
    line += '\n';
    return write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? S_OK : E_FAIL;
}
