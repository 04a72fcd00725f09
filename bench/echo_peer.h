/*
 * The reference of the cross-process call benchmarks: a process that echoes what it reads on
 * a Unix stream socket (zbrhal_test_peer socket-echo), and round trips of a Control request's
 * size to it.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/base/unique_handle.h"

#include "tests/support/child_process.h"

namespace scanstack::bench {

class EchoPeer
{
public:
    EchoPeer();
    ~EchoPeer();
    EchoPeer(const EchoPeer &) = delete;
    EchoPeer &operator=(const EchoPeer &) = delete;

    bool ready() const { return static_cast<bool>(socket_); }
    pid_t pid() const { return peer_.pid(); }

    /* One round trip of about one Control request's bytes; false when the socket broke. */
    bool roundTrip();

private:
    std::string path_;
    scanstack::test::ChildProcess peer_;
    platform::UniqueFd socket_;
    std::vector<char> bytes_;
};

} // namespace scanstack::bench
