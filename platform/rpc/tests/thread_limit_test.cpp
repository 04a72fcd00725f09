/*
 * A local server that cannot make a thread for a new connection: the connection is closed
 * unserved and the server goes on serving the next. The server runs as a user of its own
 * whose process limit (RLIMIT_NPROC) its threads already fill, which the superuser's
 * processes are not held to.
 */
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "platform/base/unix_socket.h"
#include "platform/oleaut/guid.h"
#include "platform/rpc/tests/test_bulk.h"
#include "platform/rpc/wire_format.h"
#include "platform/text/utf.h"

#include "tests/support/temp_world.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

/* The client's exits. */
constexpr int kServed = 0;
constexpr int kClosedUnserved = 10;
constexpr int kNoLimitHere = 11;
constexpr int kNoConnection = 12;

/* A uid that no process has and no file of the machine names: nothing else counts
 * against its process limit. */
uid_t unusedUid()
{
    for (uid_t uid = 47000;; ++uid) {
        bool used = false;
        for (const auto &entry : fs::directory_iterator("/proc")) {
            struct stat owner {
            };
            if (::stat(entry.path().c_str(), &owner) == 0 && owner.st_uid == uid) {
                used = true;
                break;
            }
        }
        if (!used)
            return uid;
    }
}

/* Becomes the user (its group too, with no others); false when it cannot. */
bool becomeUser(uid_t uid)
{
    return setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0
        && setresuid(uid, uid, uid) == 0;
}

/* The number of threads of the process. */
rlim_t threadsOf(pid_t pid)
{
    rlim_t count = 0;
    for ([[maybe_unused]] const auto &entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        ++count;
    return count;
}

/* Whether the process ended within the time; it is reaped. */
bool ends(pid_t pid, std::chrono::seconds timeout, int *status = nullptr)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int got = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &got, WNOHANG) == pid) {
            if (status)
                *status = got;
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

class ServerOfItsOwnUser : public testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "only the superuser can become another user here";
        uid_ = unusedUid();
        char folder[] = "/tmp/scanstack-nproc-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        world_ = folder;
        ASSERT_EQ(::chown(folder, uid_, uid_), 0);
        WCHAR text[39];
        StringFromGUID2(rpc_test::kBulkClass, text, 39);
        endpoint_ = world_ / "run" / "com" / (platform::toUtf8(text) + ".sock");
        platform::rpc::WireWriter create;
        create.guid(platform::uuidOf<ITestBulk>());
        createFrame_ = create.finish(platform::rpc::FrameKind::Create, 1, 0);

        const std::string program = (scanstack::test::binDir() / "rpc_test_server").string();
        server_ = fork();
        ASSERT_GE(server_, 0);
        if (server_ == 0) {
            if (!becomeUser(uid_) || setenv("SCANSTACK_ROOT", world_.c_str(), 1) != 0)
                _exit(2);
            execl(program.c_str(), program.c_str(), "-Embedding", static_cast<char *>(nullptr));
            _exit(3);
        }
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!fs::exists(endpoint_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(fs::exists(endpoint_)) << "the server did not serve its class";
    }

    void TearDown() override
    {
        if (server_ > 0 && !ends(server_, 0s)) {
            ::kill(server_, SIGKILL);
            waitpid(server_, nullptr, 0);
        }
        if (!world_.empty())
            fs::remove_all(world_);
    }

    /* A client of the server's user sends a creation: how it ended. First, as a process of
     * the same user may, it sets the server's limit: with limited, no more threads than the
     * server has now (the client takes that limit too, and makes sure it holds a new process
     * back), else as many as the hard limit allows. */
    int clientRun(bool limited)
    {
        const pid_t client = fork();
        if (client < 0)
            return -1;
        if (client == 0) {
            if (!becomeUser(uid_))
                _exit(2);
            rlimit limit {};
            if (prlimit(server_, RLIMIT_NPROC, nullptr, &limit) != 0)
                _exit(2);
            limit.rlim_cur = limited ? threadsOf(server_) : limit.rlim_max;
            if (prlimit(server_, RLIMIT_NPROC, &limit, nullptr) != 0)
                _exit(2);
            if (limited) {
                if (setrlimit(RLIMIT_NPROC, &limit) != 0)
                    _exit(2);
                const pid_t probe = fork();
                if (probe == 0)
                    _exit(0);
                if (probe > 0)
                    _exit(kNoLimitHere);
            }
            const platform::UniqueFd connection
                = platform::connectUnixSocket(endpoint_, SOCK_STREAM);
            if (!connection)
                _exit(kNoConnection);
            const int fd = connection.get();
            const timeval bound {30, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
            /* Closed unserved, it may find the connection gone before its frame is out. */
            const ssize_t sent = ::send(fd, createFrame_.data(), createFrame_.size(), MSG_NOSIGNAL);
            (void)sent;
            uint8_t reply[platform::rpc::kFrameHeaderSize + 4];
            const ssize_t got = ::recv(fd, reply, sizeof reply, MSG_WAITALL);
            const uint8_t created[4] = {}; /* S_OK */
            if (got == static_cast<ssize_t>(sizeof reply))
                _exit(std::memcmp(reply + platform::rpc::kFrameHeaderSize, created, 4) == 0
                          ? kServed
                          : 1);
            _exit(got == 0 || (got < 0 && errno == ECONNRESET) ? kClosedUnserved : 1);
        }
        int status = -1;
        if (!ends(client, 60s, &status)) {
            ::kill(client, SIGKILL);
            waitpid(client, nullptr, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    uid_t uid_ = 0;
    fs::path world_;
    fs::path endpoint_;
    std::vector<uint8_t> createFrame_;
    pid_t server_ = -1;
};

} // namespace

TEST_F(ServerOfItsOwnUser, AConnectionThatGetsNoThreadIsClosedAndTheServerGoesOn)
{
    const int refused = clientRun(true);
    if (refused == kNoLimitHere)
        GTEST_SKIP() << "the process limit holds nothing back here";
    EXPECT_EQ(refused, kClosedUnserved);

    EXPECT_EQ(clientRun(false), kServed);
    /* The served object went with its connection: the server ends as its last object goes. */
    int status = -1;
    EXPECT_TRUE(ends(server_, 30s, &status)) << "the server did not go on to its end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    server_ = -1;
}
