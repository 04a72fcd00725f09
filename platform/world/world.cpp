/*
 * World location and creation. Folders are made owner-and-group accessible (0770): the world
 * is one machine shared by the processes of one user and group.
 */
#include "platform/world/world.h"

#include <system_error>
#include <unistd.h>

#include "platform/base/log.h"
#include "platform/text/utf.h"
#include "platform/world/environment.h"

PLATFORM_LOG_CATEGORY(World, "Platform.World")

namespace platform::world {

namespace {

const char *const kFolders[] = {
    "Program Files",
    "Program Files/Common Files",
    "Program Files (x86)",
    "Program Files (x86)/Common Files",
    "ProgramData",
    "Log",
    "Windows",
    "run",
};

bool makeFolder(const std::filesystem::path &path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::create_directories(path, ec))
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_all, ec);
    if (ec) {
        PLOG(World, Error) << "cannot create " << path << ": " << ec.message();
        return false;
    }
    return true;
}

} // namespace

std::filesystem::path root()
{
    if (const std::optional<std::string> r = environmentValue("SCANSTACK_ROOT"); r && !r->empty())
        return std::filesystem::path(*r);
    if (const std::optional<std::string> home = environmentValue("HOME"); home && !home->empty())
        return std::filesystem::path(*home) / ".scanstack";
    return std::filesystem::path("/tmp") / ("scanstack-" + std::to_string(getuid()));
}

bool ensure()
{
    const std::filesystem::path base = root();
    bool ok = makeFolder(base);
    for (const char *folder : kFolders)
        ok = makeFolder(base / folder) && ok;
    return ok;
}

std::filesystem::path runDir()
{
    const std::filesystem::path run = root() / "run";
    if (!std::filesystem::is_directory(run))
        ensure();
    return run;
}

std::filesystem::path fromWindowsPath(std::u16string_view path)
{
    std::string text = toUtf8(path);
    for (char &c : text)
        if (c == '\\')
            c = '/';
    bool absolute = false;
    if (text.size() >= 2 && text[1] == ':'
        && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
        text.erase(0, 2);
        absolute = true;
    }
    if (!text.empty() && text[0] == '/' && !absolute)
        return std::filesystem::path(text);
    while (!text.empty() && text[0] == '/') {
        text.erase(0, 1);
        absolute = true;
    }
    return absolute ? root() / text : std::filesystem::path(text);
}

} // namespace platform::world
