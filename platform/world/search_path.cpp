/*
 * The search rule of plain names.
 */
#include "platform/world/search_path.h"

#include <system_error>
#include <vector>

#include "platform/world/environment.h"

namespace platform::world {

std::optional<std::filesystem::path>
searchExecutableFolderThenPath(const std::string &name,
                               const std::function<bool(const std::filesystem::path &)> &accept)
{
    if (name.empty())
        return std::nullopt;
    std::vector<std::filesystem::path> folders;
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        folders.push_back(self.parent_path());
    const std::string path = environmentValue("PATH").value_or("");
    size_t start = 0;
    while (start <= path.size()) {
        const size_t colon = std::min(path.find(':', start), path.size());
        if (colon > start)
            folders.emplace_back(path.substr(start, colon - start));
        start = colon + 1;
    }
    for (const std::filesystem::path &folder : folders) {
        std::filesystem::path candidate = folder / name;
        if (accept(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace platform::world
