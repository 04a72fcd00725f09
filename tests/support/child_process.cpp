/*
 * Starts the test's child programs with posix_spawn and follows each by its pid until it is
 * reaped. Every constructor and runProgram go through spawnProgram; runProgram also sends the
 * child's output to temporary files, waits through ChildProcess::wait and then reads those files
 * back. wait, kill and the destructor share reaped_: once wait has collected the status, no signal
 * and no second waitpid reach that pid.
 */
#include "tests/support/child_process.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include <sys/wait.h>

#include "tests/support/temp_world.h"

extern char **environ;

namespace scanstack::test {

namespace {

/* Starts the program with the file actions (or none); answers its pid. */
pid_t spawnProgram(const std::string &program, const std::vector<std::string> &args,
                   const posix_spawn_file_actions_t *actions)
{
    // A bare name such as "scansim" becomes binDir()/scansim, while any name with a slash, even
    // "./x", is used as given.
    std::string path
        = program.find('/') == std::string::npos ? (binDir() / program).string() : program;
    std::vector<char *> argv;
    argv.push_back(path.data());
    // posix_spawn takes non-const char pointers, so the arguments are copied, and argv stays valid
    // as long as path and copies do.
    std::vector<std::string> copies = args;
    for (std::string &a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The child gets this process's current environment, so variables set at that moment are
    // inherited; a failed spawn throws rather than returning -1.
    if (posix_spawn(&pid, path.c_str(), actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + path);
    return pid;
}

std::string readWhole(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

ChildProcess::ChildProcess(const std::string &program, const std::vector<std::string> &args)
    : pid_(spawnProgram(program, args, nullptr))
{
}

ChildProcess::ChildProcess(const std::string &program, const std::vector<std::string> &args,
                           const std::string &outputFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    // Copying fd 1 onto fd 2 makes stdout and stderr share one appending descriptor into the same
    // file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_ = spawnProgram(program, args, &actions);
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::ChildProcess(pid_t pid) : pid_(pid)
{
}

ProgramRun runProgram(const std::string &program, const std::vector<std::string> &args,
                      std::chrono::milliseconds timeout)
{
    static int runs = 0;
    // The pid and a per-process counter keep the file names of successive runs, and of other test
    // processes, apart.
    const std::string stem = "run-" + std::to_string(getpid()) + "-" + std::to_string(++runs);
    const std::filesystem::path outPath = std::filesystem::temp_directory_path() / (stem + ".out");
    const std::filesystem::path errPath = std::filesystem::temp_directory_path() / (stem + ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    ProgramRun run {-1, {}, {}};
    {
        // The inner scope ends the ChildProcess before the files are read: after a timeout its
        // destructor kills and reaps the child, so nothing is still writing to them.
        ChildProcess child(spawnProgram(program, args, &actions));
        run.exitCode = child.wait(timeout).value_or(-1);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = readWhole(outPath);
    run.err = readWhole(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return run;
}

ChildProcess::~ChildProcess()
{
    // The check pid_ > 0 keeps kill away from 0 and -1, which would signal groups of processes
    // rather than one child.
    if (!reaped_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
    }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            // A child ended by SIGKILL (9) gives 128 + 9 = 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // A negative result, such as no child with that pid, ends the wait at once instead of at
        // the deadline.
        if (r < 0 || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void ChildProcess::kill(int signal)
{
    // Once the child is reaped its pid may belong to another process, so no signal is sent.
    if (!reaped_)
        ::kill(pid_, signal);
}

} // namespace scanstack::test
