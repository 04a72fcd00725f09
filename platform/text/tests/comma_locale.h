/*
 * A process locale whose decimal point is ',' (as Qt sets for a German user), for the tests
 * that prove numbers stay in the "C" locale. An installed German or French locale is used;
 * failing that, one is built into the test's world with localedef. The locale goes back to
 * "C" when the object goes.
 */
#pragma once

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/world/world.h"

#include "tests/support/child_process.h"

namespace scanstack::test {

class CommaLocale
{
public:
    CommaLocale() : active_(set()) { }
    ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
    CommaLocale(const CommaLocale &) = delete;
    CommaLocale &operator=(const CommaLocale &) = delete;

    /* False when no such locale could be had: the test skips. */
    bool active() const { return active_; }

private:
    static bool hasComma() { return std::strcmp(std::localeconv()->decimal_point, ",") == 0; }

    static bool set()
    {
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
            if (std::setlocale(LC_ALL, name))
                return hasComma();
        const std::filesystem::path localedef = "/usr/bin/localedef";
        if (!std::filesystem::exists(localedef)
            || !std::filesystem::exists("/usr/share/i18n/locales/de_DE"))
            return false;
        const std::filesystem::path dir = platform::world::root() / "locale";
        std::filesystem::create_directories(dir);
        ChildProcess build(localedef, {"-i", "de_DE", "-f", "UTF-8", (dir / "de_DE.UTF-8")});
        if (build.wait(std::chrono::seconds(120)) != 0)
            return false;
        setenv("LOCPATH", dir.c_str(), 1);
        return std::setlocale(LC_ALL, "de_DE.UTF-8") && hasComma();
    }

    bool active_;
};

} // namespace scanstack::test
