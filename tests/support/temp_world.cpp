#include "tests/support/temp_world.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

#include "platform/world/world.h"

namespace scanstack::test {

TempWorld::TempWorld()
{
    const char *prev = std::getenv("SCANSTACK_ROOT");
    hadPrevious_ = prev != nullptr;
    if (prev)
        previous_ = prev;

    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/scanstack-world-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary world");
    path_ = pattern;
    setenv("SCANSTACK_ROOT", path_.c_str(), 1);
    platform::world::ensure();
}

TempWorld::~TempWorld()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    if (hadPrevious_)
        setenv("SCANSTACK_ROOT", previous_.c_str(), 1);
    else
        unsetenv("SCANSTACK_ROOT");
}

std::filesystem::path binDir()
{
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

} // namespace scanstack::test
