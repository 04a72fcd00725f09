/*
 * The child program of the utilities' multi-process tests.
 *
 *   util_test_child log <tag> <count>       appends count CoInstaller lines "<tag> <i>"
 *   util_test_child path <marker> <file>    runs AddMakerFolderToPath(marker), then writes
 *                                           "Path=<value>" and "marker=<value>" to file
 *   util_test_child sleep                   sleeps until killed
 */
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/text/utf.h"
#include "platform/world/environment.h"

#include "foundation/util/CoInstallerLog.h"
#include "foundation/util/MakerSearchPath.h"
#include "foundation/util/tests/EnvironmentText.h"

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "log" && argc == 4) {
        const int count = std::atoi(argv[3]);
        for (int i = 0; i < count; ++i)
            PrintCoInstallerLog(u"%S %d", argv[2], i);
        return 0;
    }
    if (mode == "path" && argc == 4) {
        const std::u16string marker = platform::toUtf16(argv[2]);
        const bool added = AddMakerFolderToPath(marker);
        std::ofstream out(argv[3]);
        out << "added=" << added << "\nPath=" << variable(u"Path")
            << "\nmarker=" << variable(marker) << "\n";
        return out ? 0 : 1;
    }
    if (mode == "sleep") {
        for (;;)
            pause();
    }
    return 2;
}
