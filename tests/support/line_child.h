/*
 * A child program whose standard output the test reads line by line (a simulator announcing
 * that it is ready, a client printing its progress). Stopped by its process id when it goes.
 */
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace scanstack::test {

class LineChild
{
public:
    LineChild(const std::string &program, const std::vector<std::string> &args);
    ~LineChild();
    LineChild(const LineChild &) = delete;
    LineChild &operator=(const LineChild &) = delete;

    /* The next line; nullopt when none comes within the time. */
    std::optional<std::string> readLine(std::chrono::milliseconds timeout
                                        = std::chrono::seconds(60));
    ChildProcess &process() { return *process_; }

private:
    std::unique_ptr<ChildProcess> process_;
    int out_ = -1;
};

} // namespace scanstack::test
