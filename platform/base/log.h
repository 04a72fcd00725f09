/*
 * Diagnostics of the layers outside the driver stack (platform, simulator, peers). Each .cpp
 * defines one named category; levels per category come from SCANSTACK_LOG_LEVELS, a list such
 * as "Platform.*:debug,Sim.Engine:info" (first match wins, default "error"). Lines go to
 * stderr, or to the file SCANSTACK_LOG_FILE names. Arguments of a disabled line are not
 * evaluated.
 *
 *   PLATFORM_LOG_CATEGORY(Registry, "Platform.Registry")
 *   PLOG(Registry, Warn) << "busy, retrying " << n;
 *
 * Thread-safe.
 */
#pragma once

#include <sstream>

#include "platform/base/wintypes.h"

namespace platform::log {

enum class Level { Debug = 0, Info = 1, Warn = 2, Error = 3, Off = 4 };

class PLATFORM_API Category
{
public:
    explicit Category(const char *name);
    Category(const Category &) = delete;
    Category &operator=(const Category &) = delete;

    const char *name() const { return name_; }
    bool enabled(Level level) const { return level >= threshold_; }

private:
    const char *name_;
    Level threshold_;
};

class PLATFORM_API Line
{
public:
    Line(const Category &category, Level level);
    ~Line();
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;

    std::ostream &stream() { return text_; }

private:
    const Category &category_;
    Level level_;
    std::ostringstream text_;
};

} // namespace platform::log

#define PLATFORM_LOG_CATEGORY(var, name)                                                           \
    namespace {                                                                                    \
    const ::platform::log::Category var##LogCategory(name);                                        \
    }

#define PLOG(var, level)                                                                           \
    if (!var##LogCategory.enabled(::platform::log::Level::level)) {                                \
    } else                                                                                         \
        ::platform::log::Line(var##LogCategory, ::platform::log::Level::level).stream()
