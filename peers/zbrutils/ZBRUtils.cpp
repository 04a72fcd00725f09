/*
 * ZBRUtils.dll: the maker's utilities library as the HAL calls it. ExtractHELP (Src, Dst)
 * extracts a help file, or a folder of them, into the folder Dst, which it creates: the file
 * keeps its name there, a folder's contents keep their layout. '\' separates like '/'.
 *
 * Decisions: an existing file of the same name is replaced, so a newer help set wins; links
 * are copied as links, never followed out of the source. TRUE once everything is in place,
 * FALSE for a missing argument or source or a copy that fails.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/base/owner_only.h"
#include "platform/base/wintypes.h"
#include "platform/text/utf.h"

namespace {

namespace fs = std::filesystem;

fs::path hostPath(LPCWSTR path)
{
    std::u16string text(path);
    std::replace(text.begin(), text.end(), u'\\', u'/');
    return platform::toUtf8(text);
}

/* The copies lose what the sources gave their group and other users, as everything in a
 * world; copied links stay as they are. */
bool keepCopiesToOwner(const fs::path &source, const fs::file_status &status,
                       const fs::path &target)
{
    if (!fs::is_directory(status))
        return platform::keepToOwner(target / source.filename());
    std::error_code error;
    bool kept = true;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(source, error)) {
        const fs::path copy = target / fs::relative(entry.path(), source, error);
        if (!fs::is_symlink(fs::symlink_status(copy, error)))
            kept = platform::keepToOwner(copy) && kept;
    }
    return kept && !error;
}

} // namespace

extern "C" __attribute__((visibility("default"))) BOOL ExtractHELP(LPCWSTR pszSrc, LPCWSTR pszDst)
{
    if (!pszSrc || !pszDst || !*pszSrc || !*pszDst)
        return FALSE;
    const fs::path source = hostPath(pszSrc);
    const fs::path target = hostPath(pszDst);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(source, error);
    if (error || !(fs::is_regular_file(status) || fs::is_directory(status)))
        return FALSE;
    if (!platform::makeOwnerOnlyFolders(target))
        return FALSE;
    const fs::copy_options options = fs::copy_options::overwrite_existing
        | fs::copy_options::recursive | fs::copy_options::copy_symlinks;
    if (fs::is_directory(status))
        fs::copy(source, target, options, error);
    else
        fs::copy_file(source, target / source.filename(), fs::copy_options::overwrite_existing,
                      error);
    return !error && keepCopiesToOwner(source, status, target) ? TRUE : FALSE;
}
