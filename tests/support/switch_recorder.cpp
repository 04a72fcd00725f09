/*
 * A stand-in executable for tests of installers and clean-ups: copied under any name, it
 * appends one line to "<its path>.switches" for each start, the folder it ran in and its
 * arguments, tab-separated, and exits with the code in SCANSTACK_RECORDER_EXIT (default 0).
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    char folder[4096];
    std::string line = getcwd(folder, sizeof(folder)) ? folder : "?";
    for (int i = 1; i < argc; ++i)
        line += std::string("\t") + argv[i];
    FILE *out = std::fopen((std::string(argv[0]) + ".switches").c_str(), "a");
    if (!out)
        return 99;
    std::fprintf(out, "%s\n", line.c_str());
    std::fclose(out);
    const char *code = std::getenv("SCANSTACK_RECORDER_EXIT");
    return code ? std::atoi(code) : 0;
}
