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

#include <algorithm>
#include <chrono>
#include <mutex>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "storage/isam.h"
#include "tables/rmIsam.h"
#include "tests/tables/TablesTestSupport.h"
#include "tools/storageserver/StorageServer.h"
#include "tools/storageserver/StorageService.h"

// Runs the storage server as a child process and talks to it over loopback, partly through rmIsam
// and partly through raw sockets that can break the record protocol. SetUp spawns the program and
// learns its port from the line it prints; TearDown ends it with SIGTERM and demands exit status
// 0, so a server that died during a test is noticed there. Derived fixtures only add command-line
// options, in their constructors, because SetUp reads them. The cases cover transfers, tables,
// malformed records, protected names, idle peers, a full server and disk limits.
extern char** environ;

namespace {

// Peers of a server on a loopback port: raw connections for peers that break the protocol.
class Peers : public tt::DriveRoot {
protected:
    // A raw connection for peers that break the protocol.
    int rawConnect() {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // The descriptor belongs to the caller, who has to close it.
        return fd;
    }

    // Sends a whole record on a raw connection.
    static bool sendRecord(int fd, const IsamRequest& r) {
        uint8_t bytes[IsamRequest::kSize];
        r.Encode(bytes);
        return ::send(fd, bytes, sizeof bytes, MSG_NOSIGNAL) == ssize_t(sizeof bytes);
    }
    // Waits for one whole reply record; false when the connection closed or nothing came.
    static bool receiveRecord(int fd, IsamRequest* reply) {
        uint8_t bytes[IsamRequest::kSize];
        size_t have = 0;
        pollfd p{fd, POLLIN, 0};
        while (have < sizeof bytes && ::poll(&p, 1, 10000) > 0) {
            ssize_t got = ::recv(fd, bytes + have, sizeof bytes - have, 0);
            if (got <= 0) break;
            have += size_t(got);
        }
        if (have == sizeof bytes) reply->Decode(bytes);
        return have == sizeof bytes;
    }
    // One announce answered on a raw connection.
    static bool answered(int fd) {
        IsamRequest r;
        r.rq = opAnnounce;
        r.rqID = 77;
        return sendRecord(fd, r) && receiveRecord(fd, &r) && r.rqID == 77 && r.rt == 0;
    }
    // Whether the server closes a raw connection within a few seconds.
    static bool closedByServer(int fd) {
        pollfd p{fd, POLLIN, 0};
        char byte;
        return ::poll(&p, 1, 10000) > 0 && ::recv(fd, &byte, 1, 0) <= 0;
    }
    // Block nrec of a file sent on a raw connection; its reply's rt, or -2 when none came.
    static int sendBlock(int fd, const char* name, int nrec, const std::string& bytes) {
        IsamRequest r;
        r.rq = opSendFile;
        std::strcpy(r.file, name);
        r.nrec = nrec;
        r.length = int32_t(bytes.size());
        std::memcpy(r.data, bytes.data(), bytes.size());
        if (!sendRecord(fd, r) || !receiveRecord(fd, &r)) return -2;
        return r.rt;
    }

    // A USERS table holding user 1 of group 1.
    void buildUsers(const std::string& relative) {
        KeyDesc key;
        key.SetKey(1);
        std::filesystem::create_directories((dir / relative).parent_path());
        int h = isbuild((dir / relative).c_str(), 148, &key, iomInOut);
        ASSERT_GE(h, 0);
        tt::UserImage u = tt::makeUser(1, 1, "ANNA");
        ASSERT_EQ(iswrite(h, reinterpret_cast<char*>(u.bytes)), 0);
        // The handle is given back so that this process holds nothing on the table when the server
        // opens it.
        ASSERT_EQ(isclose(h), 0);
    }

    int port = 0;
};

// The server program on a free port of 127.0.0.1, serving the test's folder "SERVER", with the
// options a fixture adds.
class ServerProgram : public Peers {
protected:
    void SetUp() override {
        Peers::SetUp();
        std::filesystem::create_directories(dir / "SERVER");
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string data = (dir / "SERVER").string();
        std::vector<const char*> argv = {STORAGE_SERVER_PROGRAM, "--data", data.c_str(), "--port", "0", "--quiet"};
        for (const std::string& option : options) argv.push_back(option.c_str());
        argv.push_back(nullptr);
        int spawned =
            posix_spawn(&pid, STORAGE_SERVER_PROGRAM, &actions, nullptr, const_cast<char**>(argv.data()), environ);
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
        Peers::TearDown();
    }

    std::vector<std::string> options;
    pid_t pid = -1;
};

// Repeats attempt every 100 ms for up to 10 seconds, until it holds.
template <typename Attempt>
bool eventually(Attempt attempt) {
    for (int k = 0; k < 100; ++k) {
        if (attempt()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The names of a folder's entries.
std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // A directory iterator promises no order; sorting lets two listings be compared with ==.
    std::sort(names.begin(), names.end());
    return names;
}

// The server program run with args until it ends: its exit status, standard output and
// standard error.
struct ProgramRun {
    int status = -1;
    std::string out, err;
};
ProgramRun runServer(const std::vector<std::string>& args) {
    int out[2], err[2];
    ProgramRun run;
    if (::pipe(out) != 0 || ::pipe(err) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<const char*> argv = {STORAGE_SERVER_PROGRAM};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, STORAGE_SERVER_PROGRAM, &actions, nullptr, const_cast<char**>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned == 0) {
        // Small texts: the pipes hold them whole until the program has ended.
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        char buffer[4096];
        for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, size_t(got));
        for (ssize_t got; (got = ::read(err[0], buffer, sizeof buffer)) > 0;) run.err.append(buffer, size_t(got));
    }
    ::close(out[0]);
    ::close(err[0]);
    return run;
}

TEST(ServerCommand, HelpTellsEveryOptionAndAWrongArgumentIsNamed) {
    ProgramRun help = runServer({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* option : {"--data FOLDER", "--address ADDRESS", "--port PORT", "--max-peers N", "--idle SECONDS",
                               "--max-files N", "--max-bytes BYTES", "--max-file-size BYTES", "--quiet", "--help"})
        EXPECT_NE(help.out.find(std::string("  ") + option + " "), std::string::npos) << option;
    for (const char* value : {"(default 127.0.0.1)", "(default 5000)", "(default 64)", "(default 300)",
                              "(default 10000)", "(default 1073741824)", "(default 16777216)"})
        EXPECT_NE(help.out.find(value), std::string::npos) << value;

    const struct {
        std::vector<std::string> args;
        const char* named;  // in the error
    } wrong[] = {
        {{"--data", ".", "--port", "99999"}, "--port: '99999'"},
        {{"--data", ".", "--idle", "0"}, "--idle: '0'"},
        {{"--data", ".", "--max-bytes", "1k"}, "--max-bytes: '1k'"},
        {{"--data", ".", "--verbose"}, "'--verbose'"},
        {{"--data", ".", "extra"}, "'extra'"},
        {{"--data", ".", "--port"}, "--port needs a value"},
        {{"--port", "4000"}, "--data FOLDER is missing"},
    };
    for (const auto& w : wrong) {
        ProgramRun run = runServer(w.args);
        EXPECT_EQ(run.status, 2) << w.named;
        EXPECT_EQ(run.out, "") << w.named;
        EXPECT_NE(run.err.find(w.named), std::string::npos) << run.err;
    }
}

TEST_F(ServerProgram, FilesTravelBothWays) {
    std::string content = tt::patternBytes(2500, 5);
    dir.write("LOCAL/SCO001.001", content);
    rmIsam client("127.0.0.1", port, 10000);
    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(client.SendFile("?:\\\\LOCAL\\SCO001.001", "\\LOCAL\\SCO001.001"), 0);
    EXPECT_EQ(dir.read("SERVER/LOCAL/SCO001.001"), content);
    // The file was sent with two backslashes after the colon and is fetched with one; both
    // spellings lead to the same file below SERVER.
    EXPECT_EQ(client.GetFile("C:\\BACK\\SCO001.001", "?:\\LOCAL\\SCO001.001"), 0);
    EXPECT_EQ(dir.read("BACK/SCO001.001"), content);
    EXPECT_EQ(client.GetFile("C:\\BACK\\NONE", "?:\\NONE"), -1);
    // For file transfers isr carries an errno value instead of one of the engine's own error
    // numbers.
    EXPECT_EQ(client.request.isr, ENOENT);
    // The two dots would lead out of SERVER into the test's own folder, which is where the next
    // line looks for the file.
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
    // The table was built but never filled, so the search has to fail with iseNotFound, which also
    // shows that the engine was really asked.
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
    IsamRequest sent, reply;
    // The noise is decoded here as well, because its leading bytes form the id that the refusal
    // has to carry.
    sent.Decode(reinterpret_cast<const uint8_t*>(noise.data()));
    ASSERT_TRUE(receiveRecord(fd, &reply));
    EXPECT_EQ(reply.rqID, sent.rqID);
    EXPECT_EQ(reply.rt, -1);

    // Records with every operation and unterminated names.
    for (int op = -2; op <= 42; ++op) {
        // The loop covers the operations 0 to 41 and the numbers -2, -1 and 42 outside them. Using
        // the number as the id ties each reply to its request.
        IsamRequest r;
        r.Decode(reinterpret_cast<const uint8_t*>(noise.data()));
        r.rq = op;
        r.rqID = op;
        ASSERT_TRUE(sendRecord(fd, r));
        ASSERT_TRUE(receiveRecord(fd, &reply)) << op;
        EXPECT_EQ(reply.rqID, op);
    }
    ::close(fd);

    // The server still serves the player.
    rmIsam client("127.0.0.1", port, 10000);
    ASSERT_TRUE(client.Connect());
    uint8_t block[63] = {};
    EXPECT_EQ(client.AnnounceUser(block), 0);
}

TEST_F(ServerProgram, NoSpellingOverwritesTheEnginesFiles) {
    buildUsers("SERVER/DEMO/GB/USERS");
    const std::filesystem::path folder = dir / "SERVER/DEMO/GB";
    // The names and bytes taken here are the reference: no send in the loop below may add, remove
    // or change a file.
    const std::vector<std::string> before = entries(folder);
    std::vector<std::string> bytes;
    for (const std::string& name : before) bytes.push_back(testsupport::readFile(folder / name));
    dir.write("LOCAL/X", "these bytes would wreck the table");

    rmIsam client("127.0.0.1", port, 10000);
    ASSERT_TRUE(client.Connect());
    // The spellings vary trailing separators, dot components, forward slashes and letter case,
    // since a comparison of the plain name alone would let some of them through to the engine's
    // files.
    const char* const spellings[] = {
        "?:\\DEMO\\GB\\USERS.idx",    "?:\\DEMO\\GB\\USERS.idx\\",  "?:\\DEMO\\GB\\USERS.idx/",
        "?:\\DEMO\\GB\\USERS.idx\\.", "?:\\DEMO\\GB\\USERS.dat\\\\", "?:/DEMO/GB/USERS.lck/",
        "?:\\DEMO\\GB\\USERS.IDX",    "?:\\demo\\gb\\users.Dat",     "?:\\DEMO\\.\\GB\\USERS.lck",
        "?:\\DEMO\\GB\\USERS.lnk",    "?:\\DEMO\\GB\\USERS.LKI",     "?:\\DEMO\\GB\\",
        "?:\\DEMO\\GB\\.",            "?:\\DEMO\\GB\\GROUP.lck\\X",  // a folder by an engine file's name
    };
    for (const char* name : spellings) {
        EXPECT_EQ(client.SendFile(name, "\\LOCAL\\X"), -1) << name;
        EXPECT_NE(client.request.isr, 0) << name;
    }
    ASSERT_EQ(entries(folder), before);
    for (size_t k = 0; k < before.size(); ++k) EXPECT_EQ(testsupport::readFile(folder / before[k]), bytes[k]) << before[k];

    ASSERT_GE(client.Open("?:\\DEMO\\GB\\USERS", 0x802), 0) << client.request.isr;
    client.key.SetKey(1);
    tt::UserImage u = tt::makeUser(1, 1, "");
    ASSERT_EQ(client.Start(0, u, irmEqual), 0) << client.request.isr;
    ASSERT_EQ(client.Read(u, irmEqual), 0) << client.request.isr;
    // Layout 1 puts the key in bytes 4 to 11, two parts of four bytes, and the name follows at 12.
    EXPECT_STREQ(reinterpret_cast<const char*>(u.bytes + 12), "ANNA");

    // Another case of a plain file's name is that file.
    dir.write("SERVER/DEMO/GB/SCO001.001", "old");
    EXPECT_EQ(client.SendFile("?:\\demo\\gb\\sco001.001", "\\LOCAL\\X"), 0) << client.request.isr;
    EXPECT_EQ(dir.read("SERVER/DEMO/GB/SCO001.001"), dir.read("LOCAL/X"));
    // The one entry more is the file the test wrote itself; the send in lower case replaced its
    // content and added no second name.
    EXPECT_EQ(entries(folder).size(), before.size() + 1);
}

TEST_F(ServerProgram, FilesArrivingAtOnceMakeNoTwinsByCase) {
    int first = rawConnect(), second = rawConnect();
    IsamRequest block;
    block.rq = opSendFile;
    std::strcpy(block.file, "?:\\S\\TWIN");
    block.nrec = 1;
    block.length = IsamRequest::kDataSize;  // a full block: more may follow
    ASSERT_TRUE(sendRecord(first, block) && receiveRecord(first, &block));
    ASSERT_EQ(block.rt, 0) << block.isr;

    IsamRequest other;
    other.rq = opSendFile;
    std::strcpy(other.file, "?:\\S\\twin");
    other.nrec = 1;
    other.length = 10;
    // TWIN is still arriving and the other spelling is refused. Were both accepted, the folder
    // would end up with two files that differ only by case.
    ASSERT_TRUE(sendRecord(second, other) && receiveRecord(second, &other));
    EXPECT_EQ(other.rt, -1);
    EXPECT_EQ(other.isr, EEXIST);

    block.nrec = 2;
    // Five bytes are less than a full block and complete the file at 1024 + 5 = 1029 bytes.
    block.length = 5;
    ASSERT_TRUE(sendRecord(first, block) && receiveRecord(first, &block));
    ASSERT_EQ(block.rt, 0) << block.isr;
    EXPECT_EQ(dir.read("SERVER/S/TWIN").size(), IsamRequest::kDataSize + 5);
    // Once the file is there, the other spelling names it.
    other.rt = -1;
    // The refusal was received into this same record, so it is sent again with only rt reset;
    // name, block number and length are those the reply carried back.
    ASSERT_TRUE(sendRecord(second, other) && receiveRecord(second, &other));
    EXPECT_EQ(other.rt, 0) << other.isr;
    EXPECT_EQ(entries(dir / "SERVER/S"), std::vector<std::string>{"TWIN"});
    // Ten bytes and not 1029: the second transfer replaced the whole file.
    EXPECT_EQ(dir.read("SERVER/S/TWIN").size(), 10u);
    ::close(first);
    ::close(second);
}

// This test is another program that holds a record's lock: a read that would wait for it is
// answered at once with "record is locked", and other peers are served meanwhile. Once the lock
// is free each read has its record, and a table locked automatically keeps the lock it took.
TEST_F(ServerProgram, NoReadWaitsForALockAnotherProgramHolds) {
    buildUsers("SERVER/C/USERS");
    const std::string table = (dir / "SERVER/C/USERS").string();
    KeyDesc key;
    key.SetKey(1);
    tt::UserImage u = tt::makeUser(1, 1, "");
    int holder = isopen(table.c_str(), iomInOut | iomManualLock);
    ASSERT_GE(holder, 0) << iserror;
    ASSERT_EQ(isstart(holder, &key, 0, reinterpret_cast<char*>(u.bytes), irmEqual), 0);
    ASSERT_EQ(isread(holder, reinterpret_cast<char*>(u.bytes), irmEqual | ilfLock), 0) << iserror;

    const struct {
        const char* what;
        int openMode;
        int readMode;
    } reads[] = {
        {"a locking read that waits", iomInOut | iomManualLock, irmEqual | ilfLock | ilfWait},
        {"a testing read that waits", iomInOut | iomManualLock, irmEqual | ilfWait},
        {"a read on a table locked automatically", iomInOut | iomAutoLock, irmEqual},
    };
    std::vector<std::unique_ptr<rmIsam>> clients;
    int other = rawConnect();
    for (const auto& r : reads) {
        SCOPED_TRACE(r.what);
        clients.push_back(std::make_unique<rmIsam>("127.0.0.1", port, 2000));
        rmIsam& client = *clients.back();
        ASSERT_TRUE(client.Connect());
        ASSERT_GE(client.Open("?:\\C\\USERS", r.openMode), 0) << client.request.isr;
        client.key.SetKey(1);
        ASSERT_EQ(client.Start(0, u, irmEqual), 0) << client.request.isr;
        EXPECT_EQ(client.Read(u, r.readMode), -1);
        EXPECT_EQ(client.request.isr, iseRecordLocked);
        EXPECT_TRUE(answered(other));
    }
    ASSERT_EQ(isclose(holder), 0);
    // The testing read first; the locking one keeps its lock until its connection ends.
    for (size_t k : {1, 0, 2}) {
        SCOPED_TRACE(reads[k].what);
        tt::UserImage got = tt::makeUser(1, 1, "");
        EXPECT_TRUE(eventually([&] {
            return clients[k]->Start(0, got, irmEqual) == 0 && clients[k]->Read(got, reads[k].readMode) == 0;
        })) << clients[k]->request.isr;
        EXPECT_STREQ(reinterpret_cast<const char*>(got.bytes + 12), "ANNA");
        if (k == 0) clients[k]->Disconnect();
    }
    holder = isopen(table.c_str(), iomInOut | iomManualLock);
    ASSERT_GE(holder, 0) << iserror;
    ASSERT_EQ(isstart(holder, &key, 0, reinterpret_cast<char*>(u.bytes), irmEqual), 0);
    EXPECT_EQ(isread(holder, reinterpret_cast<char*>(u.bytes), irmEqual | ilfLock), -1);
    EXPECT_EQ(iserror, iseRecordLocked) << "the automatic lock";
    EXPECT_EQ(isclose(holder), 0);
    ::close(other);
}

class IdleServer : public ServerProgram {
protected:
    // The idle limit is low enough to run out well within the time for which eventually keeps
    // trying.
    IdleServer() { options = {"--idle", "1"}; }
};

TEST_F(IdleServer, AnIdlePeerGivesUpItsTablesAndLocks) {
    buildUsers("SERVER/C/GB/USERS");
    const char* const users = "?:\\C\\GB\\USERS";
    rmIsam holder("127.0.0.1", port, 10000), other("127.0.0.1", port, 10000), third("127.0.0.1", port, 10000);
    // The third client is left unconnected for now, because it would itself go idle while the
    // first half of the test waits.
    ASSERT_TRUE(holder.Connect() && other.Connect());
    ASSERT_GE(holder.Open(users, 0x802), 0) << holder.request.isr;
    EXPECT_EQ(other.Open(users, 0x802), -1);
    EXPECT_EQ(other.request.isr, iseFileLocked);
    // The holder says nothing more; the other keeps asking.
    EXPECT_TRUE(eventually([&] { return other.Open(users, 0x802) >= 0; }));
    EXPECT_EQ(holder.Open(users, 0x802), -1);
    EXPECT_FALSE(holder.Connected());

    // A record locked by a peer that goes idle is free again once the idle limit has closed it.
    tt::UserImage u = tt::makeUser(1, 1, "");
    // The table is opened again on the same connection, now in a mode that lets the third client
    // open it too, so that what remains to compete for is a single record.
    ASSERT_GE(other.Open(users, iomInOut | iomManualLock), 0) << other.request.isr;
    other.key.SetKey(1);
    ASSERT_EQ(other.Start(0, u, irmEqual), 0);
    ASSERT_EQ(other.Read(u, irmEqual | ilfLock), 0) << other.request.isr;
    ASSERT_TRUE(third.Connect());
    ASSERT_GE(third.Open(users, iomInOut | iomManualLock), 0) << third.request.isr;
    third.key.SetKey(1);
    ASSERT_EQ(third.Start(0, u, irmEqual), 0);
    // The lock belongs to the other connection, so the same read is refused here while that peer
    // is within its limit, and for the record rather than the file.
    EXPECT_EQ(third.Read(u, irmEqual | ilfLock), -1);
    EXPECT_EQ(third.request.isr, iseRecordLocked);
    EXPECT_TRUE(eventually([&] { return third.Start(0, u, irmEqual) == 0 && third.Read(u, irmEqual | ilfLock) == 0; }));
    EXPECT_STREQ(reinterpret_cast<const char*>(u.bytes + 12), "ANNA");
}

// The client finds out by itself that the server closed its idle connection: the next request
// is not sent, and a new connection opens the table the old one held.
TEST_F(IdleServer, AClosedConnectionIsNoticedAndMadeAgain) {
    buildUsers("SERVER/C/GB/USERS");
    const char* const users = "?:\\C\\GB\\USERS";
    rmIsam client("127.0.0.1", port, 10000);
    ASSERT_TRUE(client.Connect());
    ASSERT_GE(client.Open(users, 0x802), 0) << client.request.isr;
    // No request is made while waiting, so Connected has to find out about the close from the
    // connection itself.
    EXPECT_TRUE(eventually([&] { return !client.Connected(); }));
    // An unchanged nextId after the failed open shows that no number was taken and nothing was
    // sent.
    const int sent = client.nextId;
    EXPECT_EQ(client.Open(users, 0x802), -1);
    EXPECT_EQ(client.request.isr, rmIsam::kNoReply);
    EXPECT_EQ(client.nextId, sent);
    ASSERT_TRUE(client.Connect());
    // Another holder of the table would make this open fail with iseFileLocked, so success also
    // shows that the server let go of the old connection's table.
    EXPECT_GE(client.Open(users, 0x802), 0) << client.request.isr;
}

class FullServer : public ServerProgram {
protected:
    FullServer() { options = {"--max-peers", "3"}; }
};

TEST_F(FullServer, TheLongestIdlePeerMakesRoom) {
    // The pauses give the peers clearly different times of last activity, so that which of them
    // has been idle longest is not left to chance.
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
    int a = rawConnect();
    // Connecting can succeed before the server has accepted the peer; only an answered request
    // proves that it has a place.
    ASSERT_TRUE(answered(a));
    pause();
    int b = rawConnect();
    ASSERT_TRUE(answered(b));
    pause();
    int c = rawConnect();
    ASSERT_TRUE(answered(c));
    pause();
    ASSERT_TRUE(answered(a));  // b is now the longest idle
    pause();
    // The order of last activity is now b, c, a. With three places taken, the newcomer d gets the
    // place of b.
    int d = rawConnect();
    EXPECT_TRUE(answered(d));
    EXPECT_TRUE(closedByServer(b));
    EXPECT_TRUE(answered(a));
    EXPECT_TRUE(answered(c));

    // With every place in the middle of a request, a newcomer is turned away and nobody loses
    // its place.
    IsamRequest announce;
    announce.rq = opAnnounce;
    uint8_t record[IsamRequest::kSize];
    announce.Encode(record);
    for (int fd : {a, c, d}) ASSERT_EQ(::send(fd, record, 10, MSG_NOSIGNAL), 10);
    // The server needs a moment to read the ten bytes; until it has, these peers still look idle
    // and one of them could be dropped for the newcomer.
    pause();
    int e = rawConnect();
    EXPECT_TRUE(closedByServer(e));
    for (int fd : {a, c, d}) {
        // The remaining bytes complete the request begun above, and an rt of 0 shows that the
        // server had kept the first ten.
        ASSERT_EQ(::send(fd, record + 10, sizeof record - 10, MSG_NOSIGNAL), ssize_t(sizeof record - 10));
        IsamRequest reply;
        EXPECT_TRUE(receiveRecord(fd, &reply));
        EXPECT_EQ(reply.rt, 0);
    }
    for (int fd : {a, b, c, d, e}) ::close(fd);
}

class LimitedServer : public ServerProgram {
protected:
    // The limits are 3 entries, 6000 bytes in all and 2500 bytes in one file; a folder counts as
    // an entry.
    LimitedServer() { options = {"--max-files", "3", "--max-bytes", "6000", "--max-file-size", "2500"}; }
};

TEST_F(LimitedServer, SentFilesStayWithinTheDiskLimits) {
    const std::string a = tt::patternBytes(2000, 1), b = tt::patternBytes(2000, 2), small = tt::patternBytes(100, 3),
                      big = tt::patternBytes(3000, 4);
    // LOCAL lies beside SERVER and not in it, so these files do not count against the limits.
    dir.write("LOCAL/A", a);
    dir.write("LOCAL/B", b);
    dir.write("LOCAL/SMALL", small);
    dir.write("LOCAL/BIG", big);
    rmIsam client("127.0.0.1", port, 10000);
    ASSERT_TRUE(client.Connect());
    const struct {
        const char* remote;
        const char* local;
        int error;  // 0: taken
        const char* file;
        const std::string* content;  // of the remote file afterwards
    } sends[] = {
        {"?:\\S\\A", "\\LOCAL\\A", 0, "A", &a},              // the folder S and A: two files
        {"?:\\S\\B", "\\LOCAL\\B", 0, "B", &b},              // three
        {"?:\\S\\C", "\\LOCAL\\SMALL", ENOSPC, "C", nullptr},  // a fourth
        {"?:\\S\\A", "\\LOCAL\\BIG", ENOSPC, "A", &a},       // 6048 bytes at its second block
        {"?:\\S\\A", "\\LOCAL\\SMALL", 0, "A", &small},      // 2100 bytes in all
        {"?:\\S\\B", "\\LOCAL\\BIG", EFBIG, "B", &b},        // 3000 bytes in one file
        {"?:\\S\\B", "\\LOCAL\\A", 0, "B", &a},
    };
    // The steps build on each other and must keep their order. After two sends S holds 4000 bytes.
    // BIG for A then fails at its second block, 4000 + 2048 = 6048, since the old A counts until
    // it is replaced. With A down to 100 bytes, BIG for B stays below 6000 in all, 2100 + 3000 =
    // 5100, and fails on the limit for one file instead.
    for (const auto& s : sends) {
        int result = client.SendFile(s.remote, s.local);
        EXPECT_EQ(result, s.error ? -1 : 0) << s.remote << " " << s.local;
        if (s.error) {
            EXPECT_EQ(client.request.isr, s.error) << s.remote << " " << s.local;
        }
        std::string path = std::string("SERVER/S/") + s.file;
        if (s.content) {
            // After a refused send this is the earlier content: a transfer that breaks off leaves
            // the existing file as it was.
            EXPECT_EQ(dir.read(path), *s.content) << s.remote << " " << s.local;
        } else {
            EXPECT_FALSE(exists(path)) << s.remote;
        }
    }
    // The broken-off transfers have left no partial file behind in the folder.
    EXPECT_EQ(entries(dir / "SERVER/S"), (std::vector<std::string>{"A", "B"}));
}

// The server's loop on a thread of the test, with the limits and waits a test needs, and the
// lines it logs.
class ServerLoop : public Peers {
protected:
    void TearDown() override {
        stop();
        Peers::TearDown();
    }
    void start(ServerSettings settings) {
        std::filesystem::create_directories(dir / "SERVER");
        settings.port = 0;
        service = std::make_unique<StorageService>((dir / "SERVER").string(), limits, [this](const std::string& line) {
            std::lock_guard<std::mutex> hold(logLock);
            log.push_back(line);
        });
        server = std::make_unique<StorageServer>(*service, settings);
        ASSERT_TRUE(server->Listen()) << server->Error();
        port = server->Port();
        loop = std::thread([this] { server->Run(); });
    }
    void stop() {
        if (!loop.joinable()) return;
        server->Stop();
        loop.join();
        server.reset();
    }
    std::vector<std::string> logged() {
        std::lock_guard<std::mutex> hold(logLock);
        return log;
    }

    StorageLimits limits;
    std::unique_ptr<StorageService> service;
    std::unique_ptr<StorageServer> server;
    std::thread loop;
    std::mutex logLock;
    std::vector<std::string> log;
};

// A file whose last block is a full one ends with its connection: an orderly end after a whole
// request (the peer's close, or the server's: idle, making room, stopping) puts it in place; any
// other end leaves the old file as it was.
TEST_F(ServerLoop, AConnectionEndsATransferAsItEnds) {
    enum End {
        peerCloses,
        peerClosesInARecord,
        peerResets,
        recordStalls,
        peerIdles,
        newcomerNeedsRoom,
        serverStops,
        serverStopsInARecord
    };
    const struct {
        const char* what;
        End end;
        const char* dropped;  // why, as the log tells it; null: the new file is kept
    } cases[] = {
        {"the peer closes", peerCloses, nullptr},
        {"the peer closes in the middle of a record", peerClosesInARecord, "the peer left in the middle of a request"},
        {"the connection is reset", peerResets, "Connection reset by peer"},
        {"a record stalls", recordStalls, "a request stalled"},
        {"the peer is idle", peerIdles, nullptr},
        {"a newcomer needs the place", newcomerNeedsRoom, nullptr},
        {"the server stops", serverStops, nullptr},
        {"the server stops in the middle of a record", serverStopsInARecord,
         "the server stopped in the middle of a request"},
    };
    const std::string full = tt::patternBytes(IsamRequest::kDataSize, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServerSettings settings;
        settings.stallMs = c.end == serverStopsInARecord ? 60000 : 300;
        settings.idleMs = c.end == peerIdles ? 300 : 60000;
        settings.maxPeers = c.end == newcomerNeedsRoom ? 1 : 8;
        dir.write("SERVER/OUT", "old");
        start(settings);
        int fd = rawConnect();
        ASSERT_EQ(sendBlock(fd, "?:\\OUT", 1, full), 0);
        uint8_t record[IsamRequest::kSize] = {};
        int other = -1;
        switch (c.end) {
        case peerCloses: break;
        case peerClosesInARecord: ASSERT_EQ(::send(fd, record, 10, MSG_NOSIGNAL), 10); break;
        case peerResets: {
            linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            break;
        }
        case recordStalls:
            ASSERT_EQ(::send(fd, record, 10, MSG_NOSIGNAL), 10);
            EXPECT_TRUE(closedByServer(fd));
            break;
        case peerIdles: EXPECT_TRUE(closedByServer(fd)); break;
        case newcomerNeedsRoom:
            other = rawConnect();
            EXPECT_TRUE(answered(other));
            EXPECT_TRUE(closedByServer(fd));
            break;
        case serverStops: stop(); break;
        case serverStopsInARecord:
            ASSERT_EQ(::send(fd, record, 10, MSG_NOSIGNAL), 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // for the loop to read them
            stop();
            break;
        }
        ::close(fd);
        EXPECT_TRUE(eventually([&] { return entries(dir / "SERVER") == std::vector<std::string>{"OUT"}; }))
            << "the arriving file stays";
        const std::string now = dir.read("SERVER/OUT");
        EXPECT_EQ(now == full ? "the new file" : now, c.dropped ? "old" : "the new file");
        if (other >= 0) ::close(other);
        stop();
        const std::string out = std::filesystem::canonical(dir / "SERVER/OUT").string();
        const std::string line = c.dropped ? "dropped " + out + " after 1024 bytes: " + c.dropped
                                           : "received: " + out + " (1024 bytes)";
        std::vector<std::string> lines = logged();
        std::erase_if(lines, [](const std::string& l) { return l.starts_with("announce:"); });
        EXPECT_EQ(lines, std::vector<std::string>{line});
        log.clear();
    }
}

}  // namespace
