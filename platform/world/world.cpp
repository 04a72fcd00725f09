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
#include <vector>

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

std::string octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

/* Why another user could rename or replace what a folder on the way to the world holds, the
 * world's own folder included, as sshd's StrictModes asks: each must be root's or this
 * user's, and writable by no one else unless it is sticky (as /tmp is). A symbolic link on
 * the way must be root's or this user's too, and its target is walked the same way. Empty
 * when nothing is wrong; a missing folder ends the walk, as what is below it is made here. */
std::string wayRefusal(const fs::path &folder)
{
    constexpr int kLinkLimit = 40;
    const uid_t user = ::geteuid();
    std::error_code error;
    /* The parts still to walk, the next one last. */
    std::vector<fs::path> parts;
    const auto walkNext = [&parts](const fs::path &path) {
        const std::vector<fs::path> more(path.begin(), path.end());
        parts.insert(parts.end(), more.rbegin(), more.rend());
    };
    walkNext(fs::absolute(folder, error));
    fs::path reached;
    int links = 0;
    while (!parts.empty()) {
        const fs::path part = std::move(parts.back());
        parts.pop_back();
        if (part.empty() || part == ".")
            continue;
        reached = part == "/" ? part : part == ".." ? reached.parent_path() : reached / part;
        struct stat info {
        };
        if (::lstat(reached.c_str(), &info) != 0) {
            if (errno == ENOENT)
                return "";
            return "cannot look at " + reached.string()
                + " on the way to it: " + std::strerror(errno);
        }
        const bool isLink = S_ISLNK(info.st_mode);
        const std::string what = (isLink ? "the symbolic link " : "the folder ") + reached.string()
            + " on the way to it";
        if (info.st_uid != 0 && info.st_uid != user)
            return what + " belongs to uid " + std::to_string(info.st_uid);
        if (isLink) {
            const fs::path target = fs::read_symlink(reached, error);
            if (error || ++links > kLinkLimit)
                return "cannot follow " + what;
            reached = reached.parent_path();
            walkNext(target);
        } else if (S_ISDIR(info.st_mode) && (info.st_mode & (S_IWGRP | S_IWOTH))
                   && !(info.st_mode & S_ISVTX)) {
            return what + " may be written by its group or other users and is not sticky (mode "
                + octal(info.st_mode) + ")";
        }
    }
    return "";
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
            return wayRefusal(folder);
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
    if (info.st_mode & (S_IRWXG | S_IRWXO))
        return "its group or other users may reach it (mode " + octal(info.st_mode) + ")";
    if (std::string why = wayRefusal(folder); !why.empty())
        return why;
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
    /* Folders made above it are this user's alone too, so the world's way stays sound. */
    if (!base.parent_path().empty())
        makeOwnerOnlyFolders(base.parent_path());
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
