/*
 * Test helper run as a child process in the parent's world.
 *   world_probe env <name> <file>          writes the variable's value (or "<unset>") to file
 *   world_probe messagebox <letter> <n>    shows n message boxes captioned "probe" whose text
 *                                          is 2000 copies of the letter
 */
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/world/debug_output.h"

int main(int argc, char **argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "env" && argc == 4) {
        const char *value = std::getenv(argv[2]);
        std::ofstream(argv[3]) << (value ? value : "<unset>");
        return 0;
    }
    if (command == "messagebox" && argc == 4) {
        const std::u16string text(2000, static_cast<char16_t>(argv[2][0]));
        for (int i = std::atoi(argv[3]); i > 0; --i)
            MessageBoxW(nullptr, text.c_str(), u"probe", MB_OK);
        return 0;
    }
    return 2;
}
