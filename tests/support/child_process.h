/*
 * A child program started by a test, stopped by its process id. The destructor kills and
 * reaps a child that is still running, so a failing test leaves nothing behind.
 */
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace scanstack::test {

class ChildProcess
{
public:
    /* Starts program (a path, or a name in the test's bin folder) with args; the child
     * inherits the environment, so it lives in the same world. */
    ChildProcess(const std::string &program, const std::vector<std::string> &args);
    /* The same, with stdin from /dev/null and stdout and stderr appended to the file. */
    ChildProcess(const std::string &program, const std::vector<std::string> &args,
                 const std::string &outputFile);
    ~ChildProcess();
    /* Takes over a child already started. */
    explicit ChildProcess(pid_t pid);
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return pid_; }

    /* The exit status (or 128 + signal) once the child ended within the time, else nullopt. */
    std::optional<int> wait(std::chrono::milliseconds timeout);
    void kill(int signal);

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

/* What a program run to its end printed, and how it ended. */
struct ProgramRun {
    /* The exit status (or 128 + signal); -1 when it did not end within the time (it is
     * killed then). */
    int exitCode;
    std::string out;
    std::string err;
};

/* Runs program (as ChildProcess takes it) with stdin from /dev/null and its stdout and
 * stderr captured, and waits for its end. */
ProgramRun runProgram(const std::string &program, const std::vector<std::string> &args,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));

} // namespace scanstack::test
