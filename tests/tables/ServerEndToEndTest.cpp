// The storage server program on a loopback port, used by the player's client and by peers that
// send what they should not.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "storage/isam.h"
#include "tables/rmIsam.h"
#include "tests/tables/TablesTestSupport.h"

extern char** environ;

namespace {

// The server program on a free port of 127.0.0.1, serving the test's folder "SERVER".
class ServerProgram : public tt::DriveRoot {
protected:
    void SetUp() override {
        tt::DriveRoot::SetUp();
        std::filesystem::create_directories(dir / "SERVER");
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string data = (dir / "SERVER").string();
        const char* argv[] = {STORAGE_SERVER_PROGRAM, "--data", data.c_str(), "--port", "0", "--quiet", nullptr};
        int spawned = posix_spawn(&pid, STORAGE_SERVER_PROGRAM, &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ASSERT_EQ(spawned, 0);
        // "listening on 127.0.0.1:PORT"
        std::string line;
        char c;
        pollfd p{out[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0 && ::read(out[0], &c, 1) == 1)
            line += c;
        ::close(out[0]);
        size_t colon = line.rfind(':');
        ASSERT_NE(colon, std::string::npos) << line;
        port = std::stoi(line.substr(colon + 1));
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        tt::DriveRoot::TearDown();
    }

    // A raw connection for peers that break the protocol.
    int rawConnect() {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return fd;
    }

    pid_t pid = -1;
    int port = 0;
};

TEST_F(ServerProgram, FilesTravelBothWays) {
    std::string content = tt::patternBytes(2500, 5);
    dir.write("LOCAL/SCO001.001", content);
    rmIsam client("127.0.0.1", port, 10000);
    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(client.SendFile("?:\\\\LOCAL\\SCO001.001", "\\LOCAL\\SCO001.001"), 0);
    EXPECT_EQ(dir.read("SERVER/LOCAL/SCO001.001"), content);
    EXPECT_EQ(client.GetFile("C:\\BACK\\SCO001.001", "?:\\LOCAL\\SCO001.001"), 0);
    EXPECT_EQ(dir.read("BACK/SCO001.001"), content);
    EXPECT_EQ(client.GetFile("C:\\BACK\\NONE", "?:\\NONE"), -1);
    EXPECT_EQ(client.request.isr, ENOENT);
    EXPECT_EQ(client.SendFile("?:\\..\\ESCAPED", "\\LOCAL\\SCO001.001"), -1);
    EXPECT_FALSE(exists("ESCAPED"));
}

TEST_F(ServerProgram, TheUsersTableOpensRemotely) {
    KeyDesc key;
    key.SetKey(1);
    std::filesystem::create_directories(dir / "SERVER/C/GB");
    int h = isbuild((dir / "SERVER/C/GB/USERS").c_str(), 148, &key, iomInOut);
    ASSERT_GE(h, 0);
    ASSERT_EQ(isclose(h), 0);

    rmIsam client("127.0.0.1", port, 10000);
    ASSERT_TRUE(client.Connect());
    uint8_t block[63] = {};
    EXPECT_EQ(client.AnnounceUser(block), 0);
    EXPECT_GE(client.Open("?:\\C\\GB\\USERS", 0x802), 0) << client.request.isr;
    EXPECT_EQ(client.Open("?:\\C\\GB\\GROUP", 0x802), -1);

    client.key.SetKey(1);
    tt::UserImage u = tt::makeUser(1, 1, "");
    EXPECT_EQ(client.Start(0, u, irmEqual), -1);
    EXPECT_EQ(client.request.isr, iseNotFound);
}

TEST_F(ServerProgram, BrokenPeersDoNotStopTheServer) {
    // A peer that sends part of a record and goes.
    int fd = rawConnect();
    ASSERT_EQ(::send(fd, "abc", 3, MSG_NOSIGNAL), 3);
    ::close(fd);

    // A peer that sends a record of noise gets a refusal, with its id.
    fd = rawConnect();
    std::string noise = tt::patternBytes(IsamRequest::kSize, 9);
    ASSERT_EQ(::send(fd, noise.data(), noise.size(), MSG_NOSIGNAL), ssize_t(noise.size()));
    uint8_t reply[IsamRequest::kSize];
    size_t have = 0;
    pollfd p{fd, POLLIN, 0};
    while (have < sizeof reply && ::poll(&p, 1, 10000) > 0) {
        ssize_t got = ::recv(fd, reply + have, sizeof reply - have, 0);
        if (got <= 0) break;
        have += size_t(got);
    }
    ASSERT_EQ(have, sizeof reply);
    IsamRequest sent, answered;
    sent.Decode(reinterpret_cast<const uint8_t*>(noise.data()));
    answered.Decode(reply);
    EXPECT_EQ(answered.rqID, sent.rqID);
    EXPECT_EQ(answered.rt, -1);

    // Records with every operation and unterminated names.
    for (int op = -2; op <= 42; ++op) {
        IsamRequest r;
        r.Decode(reinterpret_cast<const uint8_t*>(noise.data()));
        r.rq = op;
        r.rqID = op;
        uint8_t bytes[IsamRequest::kSize];
        r.Encode(bytes);
        ASSERT_EQ(::send(fd, bytes, sizeof bytes, MSG_NOSIGNAL), ssize_t(sizeof bytes));
        have = 0;
        while (have < sizeof reply && ::poll(&p, 1, 10000) > 0) {
            ssize_t got = ::recv(fd, reply + have, sizeof reply - have, 0);
            if (got <= 0) break;
            have += size_t(got);
        }
        ASSERT_EQ(have, sizeof reply) << op;
        answered.Decode(reply);
        EXPECT_EQ(answered.rqID, op);
    }
    ::close(fd);

    // The server still serves the player.
    rmIsam client("127.0.0.1", port, 10000);
    ASSERT_TRUE(client.Connect());
    uint8_t block[63] = {};
    EXPECT_EQ(client.AnnounceUser(block), 0);
}

}  // namespace
