/*
 * Category logging. Levels are read from the environment once per category, when it is
 * constructed; a process that wants other levels sets the variable before it starts.
 */
#include "platform/base/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <string_view>
#include <unistd.h>

#include <sys/syscall.h>

#include "platform/base/owner_only.h"

namespace platform::log {

namespace {

bool matches(std::string_view pattern, std::string_view name)
{
    if (!pattern.empty() && pattern.back() == '*')
        return name.substr(0, pattern.size() - 1) == pattern.substr(0, pattern.size() - 1);
    return pattern == name;
}

Level parseLevel(std::string_view word)
{
    if (word == "debug")
        return Level::Debug;
    if (word == "info")
        return Level::Info;
    if (word == "warn")
        return Level::Warn;
    if (word == "off")
        return Level::Off;
    return Level::Error;
}

Level thresholdFor(std::string_view name)
{
    const char *spec = std::getenv("SCANSTACK_LOG_LEVELS");
    if (!spec)
        return Level::Error;
    std::string_view rest(spec);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const size_t colon = item.find(':');
        if (colon == std::string_view::npos)
            continue;
        if (matches(item.substr(0, colon), name))
            return parseLevel(item.substr(colon + 1));
    }
    return Level::Error;
}

const char *levelName(Level level)
{
    switch (level) {
    case Level::Debug:
        return "DEBUG";
    case Level::Info:
        return "INFO";
    case Level::Warn:
        return "WARN";
    default:
        return "ERROR";
    }
}

int outputFd()
{
    static const int fd = [] {
        const char *path = std::getenv("SCANSTACK_LOG_FILE");
        if (!path || !*path)
            return STDERR_FILENO;
        const int f = openOwnerOnly(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW).release();
        return f >= 0 ? f : STDERR_FILENO;
    }();
    return fd;
}

} // namespace

Category::Category(const char *name) : name_(name), threshold_(thresholdFor(name))
{
}

Line::Line(const Category &category, Level level) : category_(category), level_(level)
{
}

Line::~Line()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    char head[96];
    std::snprintf(head, sizeof(head),
                  "%lld.%03ld [%d:%ld] %s %s: ", static_cast<long long>(ts.tv_sec),
                  ts.tv_nsec / 1000000, getpid(), static_cast<long>(syscall(SYS_gettid)),
                  levelName(level_), category_.name());
    /* One write per line, so lines of several processes sharing the file never interleave. */
    std::string line = head + text_.str() + '\n';
    ssize_t ignored = ::write(outputFd(), line.data(), line.size());
    (void)ignored;
}

} // namespace platform::log
