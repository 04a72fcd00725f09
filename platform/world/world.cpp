/*
 * World location, trust and creation. A world is one user's machine: its folder is the
 * user's own and owner-only (0700), so nothing inside is reachable by another user whatever
 * the modes of the files there.
 */
#include "platform/world/world.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <unistd.h>

#include <sys/stat.h>

#include "platform/base/log.h"
#include "platform/base/owner_only.h"
#include "platform/text/utf.h"
#include "platform/world/environment.h"

PLATFORM_LOG_CATEGORY(World, "Platform.World")

namespace platform::world {

namespace {

namespace fs = std::filesystem;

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

fs::path chosenRoot()
{
    if (const std::optional<std::string> r = environmentValue("SCANSTACK_ROOT"); r && !r->empty())
        return fs::path(*r);
    if (const std::optional<std::string> home = environmentValue("HOME"); home && !home->empty())
        return fs::path(*home) / ".scanstack";
    return fs::path("/tmp") / ("scanstack-" + std::to_string(getuid()));
}

/* What a world is, as stat() sees it through a link: a folder replaced (deleted and made
 * again, by another user perhaps) or a link pointed elsewhere is another world. */
struct Identity {
    dev_t device;
    ino_t inode;
    uid_t owner;
    bool operator==(const Identity &) const = default;
};

std::optional<Identity> identityOf(const fs::path &folder)
{
    struct stat info {
    };
    if (::stat(folder.c_str(), &info) != 0)
        return std::nullopt;
    return Identity {info.st_dev, info.st_ino, info.st_uid};
}

/* Worlds found trustworthy in this process, with the identity they had then. Their owner and
 * modes can change only by their owner (or the superuser), so they are looked at again only
 * when they are another folder. */
struct Trusted {
    std::mutex mutex;
    std::map<std::string, Identity> folders;
};

Trusted &trusted()
{
    static Trusted *instance = new Trusted;
    return *instance;
}

bool isTrusted(const fs::path &folder, const Identity &identity)
{
    std::lock_guard lock(trusted().mutex);
    const auto found = trusted().folders.find(folder.native());
    return found != trusted().folders.end() && found->second == identity;
}

[[noreturn]] void refuse(const fs::path &folder, const std::string &why)
{
    PLOG(World, Error) << "refusing the world " << folder.string() << ": " << why
                       << "; a world must be a folder of this user (uid " << ::geteuid()
                       << ") that no one else may reach";
    std::_Exit(kRefusedWorldStatus);
}

/* Checks the folder unless it is the very one found sound before, and remembers it once it
 * exists and is sound; answers whether it does. A missing one passes. */
bool vouchFor(const fs::path &folder)
{
    for (;;) {
        const std::optional<Identity> before = identityOf(folder);
        if (before && isTrusted(folder, *before))
            return true;
        bool exists = false;
        const std::string why = worldRefusal(folder, exists);
        if (!why.empty())
            refuse(folder, why);
        if (!exists)
            return false;
        /* Kept only when the folder looked at is still the one there. */
        if (const std::optional<Identity> after = identityOf(folder); after && after == before) {
            std::lock_guard lock(trusted().mutex);
            trusted().folders[folder.native()] = *after;
            return true;
        }
    }
}

bool makeFolder(const fs::path &path)
{
    if (makeOwnerOnlyFolder(path))
        return true;
    PLOG(World, Error) << "cannot create " << path << ": " << std::strerror(errno);
    return false;
}

} // namespace

std::string worldRefusal(const fs::path &folder, bool &exists)
{
    exists = false;
    const uid_t user = ::geteuid();
    struct stat link {
    };
    if (::lstat(folder.c_str(), &link) != 0) {
        if (errno == ENOENT)
            return "";
        return std::string("cannot look at it: ") + std::strerror(errno);
    }
    if (S_ISLNK(link.st_mode) && link.st_uid != user)
        return "it is a symbolic link of uid " + std::to_string(link.st_uid);
    struct stat info {
    };
    if (::stat(folder.c_str(), &info) != 0)
        return std::string("cannot look at it: ") + std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return "it is not a folder";
    if (info.st_uid != user)
        return "it belongs to uid " + std::to_string(info.st_uid);
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        char mode[8];
        std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return std::string("its group or other users may reach it (mode ") + mode + ")";
    }
    exists = true;
    return "";
}

fs::path root()
{
    fs::path folder = chosenRoot();
    vouchFor(folder);
    return folder;
}

bool ensure()
{
    const fs::path base = root();
    std::error_code ec;
    if (!base.parent_path().empty())
        fs::create_directories(base.parent_path(), ec);
    if (!makeFolder(base))
        return false;
    /* Whoever made it first, it is looked at before anything goes in. */
    vouchFor(base);
    bool ok = true;
    for (const char *folder : kFolders)
        ok = makeFolder(base / folder) && ok;
    return ok;
}

fs::path runDir()
{
    const fs::path base = chosenRoot();
    const fs::path run = base / "run";
    /* A world that was missing when it was looked at is looked at again once it is made. */
    if (!vouchFor(base) || !fs::is_directory(run))
        ensure();
    return run;
}

fs::path fromWindowsPath(std::u16string_view path)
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
        return fs::path(text);
    while (!text.empty() && text[0] == '/') {
        text.erase(0, 1);
        absolute = true;
    }
    return absolute ? root() / text : fs::path(text);
}

} // namespace platform::world
