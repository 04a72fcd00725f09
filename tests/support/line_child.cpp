/*
 * Runs a child whose stdout goes into a pipe, and the parent reads that pipe one line at a time.
 */
#include "tests/support/line_child.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace scanstack::test {

using namespace std::chrono_literals;

LineChild::LineChild(const std::string &program, const std::vector<std::string> &args)
{
    int ends[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends out of the child; only the copy made on fd 1 loses that flag.
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    /* The child inherits fd 1: point it at the pipe for the spawn only. */
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(ends[1], STDOUT_FILENO);
    process_ = std::make_unique<ChildProcess>(program, args);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // With the write end closed here, read reports end of file once the child exits.
    close(ends[1]);
    out_ = ends[0];
}

LineChild::~LineChild()
{
    if (process_) {
        process_->kill(SIGTERM);
        process_->wait(30s);
    }
    if (out_ >= 0)
        close(out_);
}

std::optional<std::string> LineChild::readLine(std::chrono::milliseconds timeout)
{
    if (out_ < 0)
        return std::nullopt;
    std::string text;
    char c = 0;
    pollfd fd {out_, POLLIN, 0};
    while (poll(&fd, 1, static_cast<int>(timeout.count())) > 0) {
        // Reading one byte at a time consumes nothing past the newline; end of file and a pipe
        // quiet for the whole timeout both give nullopt.
        if (read(out_, &c, 1) != 1)
            return std::nullopt;
        if (c == '\n')
            return text;
        text += c;
    }
    return std::nullopt;
}

} // namespace scanstack::test
