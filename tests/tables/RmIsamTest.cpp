// The storage server's client against a server made up by each test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "storage/isam.h"
#include "tables/rmIsam.h"
#include "tests/tables/FakeServer.h"
#include "tests/tables/TablesTestSupport.h"

namespace {

using tt::Answer;
using tt::FakeServer;
using tt::replyBytes;

// Answers every request with rt 0.
Answer plainSuccess(const IsamRequest& r) { return {{replyBytes(r, 0)}}; }

// Drives rmIsam over loopback against a FakeServer whose answer function is supplied by each test,
// and checks both what the client returns and what it put on the wire. The function gets the
// decoded request and returns the chunks to send back, with an optional flag to hang up.
// Afterwards a test looks at the requests the server recorded and at the client's own state, such
// as request.isr, nextId and Connected. The cases cover the matching of replies to requests,
// missing or cut-off replies, record calls and file transfer in blocks of 1024 bytes.
class RmIsam : public tt::DriveRoot {};

TEST_F(RmIsam, NotConnectedSendsNothing) {
    rmIsam client("127.0.0.1", 1, 1000);
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(client.Open("?:\\T\\USERS", 0x802), -1);
    EXPECT_EQ(client.request.isr, rmIsam::kNoReply);
    // No number was used up, which shows that the open was turned down before a request was made.
    EXPECT_EQ(client.nextId, 0);
    // The local file exists, so the -1 below comes from the missing connection and not from an
    // unreadable file.
    dir.write("S.DAT", "abc");
    EXPECT_EQ(client.SendFile("?:\\S.DAT", "C:\\S.DAT"), -1);
}

TEST_F(RmIsam, ConnectToAClosedPortFails) {
    int port;
    {
        // The server only lends its port number: it is destroyed at the end of this block, before
        // the client tries to connect.
        FakeServer gone(plainSuccess);
        port = gone.port();
    }
    rmIsam client("127.0.0.1", port, 1000);
    EXPECT_FALSE(client.Connect());
    EXPECT_FALSE(client.Connected());
}

TEST_F(RmIsam, OpenCarriesNameModeAndIds) {
    int answers = 0;
    FakeServer server([&](const IsamRequest& r) {
        ++answers;
        // The first request gets handle 5, later ones get -1 with isr 101; the client has to pass
        // both on unchanged.
        return Answer{{answers == 1 ? replyBytes(r, 5) : replyBytes(r, -1, 101)}};
    });
    rmIsam client("127.0.0.1", server.port(), 5000);
    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(client.Open("?:\\C\\GB\\USERS", 0x802), 5);
    EXPECT_EQ(client.Open("?:\\C\\GB\\USERS", 0x802), -1);
    EXPECT_EQ(client.request.isr, 101);

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].rqID, 0);
    EXPECT_EQ(seen[1].rqID, 1);
    EXPECT_EQ(seen[0].rq, opOpen);
    EXPECT_EQ(seen[0].rt, -1);
    EXPECT_EQ(seen[0].mode, 0x802);
    EXPECT_STREQ(seen[0].file, "?:\\C\\GB\\USERS");
    // Ids count up from 0 and nextId is the next one to use, so it is 2 after requests 0 and 1.
    EXPECT_EQ(client.nextId, 2);
}

TEST_F(RmIsam, RepliesInPiecesAndForeignIdsAreHandled) {
    FakeServer server([](const IsamRequest& r) {
        IsamRequest stale = r;
        // An id 100 above the current one marks a reply to some other request. It carries rt 99,
        // so a client that did not compare ids would return 99 instead of 7.
        stale.rqID = r.rqID + 100;
        std::string mine = replyBytes(r, 7);
        // A reply of another request, then the own one in three pieces and bytes past its end.
        return Answer{{replyBytes(stale, 99), mine.substr(0, 10), mine.substr(10, 1000),
                       mine.substr(1010) + std::string(100, 'z')}};
    });
    rmIsam client("127.0.0.1", server.port(), 5000);
    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(client.Transact(opOpen), 7);
    // The bytes after the reply were dropped: the next exchange reads its own reply whole.
    EXPECT_EQ(client.Transact(opOpen), 7);
    EXPECT_EQ(client.request.rqID, 1);
}

TEST_F(RmIsam, EndlessForeignRepliesAreGivenUp) {
    FakeServer server([](const IsamRequest& r) {
        IsamRequest stale = r;
        stale.rqID = r.rqID + 1;
        std::string all;
        // The loop runs once more than kMaxForeignReplies, so the right reply, placed last, lies
        // behind the client's limit and the call fails although its answer was sent.
        for (int i = 0; i <= rmIsam::kMaxForeignReplies; ++i) all += replyBytes(stale, 0);
        return Answer{{all + replyBytes(r, 0)}};
    });
    rmIsam client("127.0.0.1", server.port(), 5000);
    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(client.Transact(opOpen), -1);
    // Records may still be waiting in the stream at this point, so giving up also ends the
    // connection.
    EXPECT_FALSE(client.Connected());
}

TEST_F(RmIsam, ServerClosingEndsTheExchange) {
    // No chunks and the flag set: the server takes the request and hangs up without a reply.
    FakeServer server([](const IsamRequest&) { return Answer{{}, true}; });
    rmIsam client("127.0.0.1", server.port(), 5000);
    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(client.Open("?:\\T", 2), -1);
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(client.request.isr, rmIsam::kNoReply);
    // This open meets a connection already known to be closed and must report the same isr as the
    // one that lost it.
    EXPECT_EQ(client.Open("?:\\T", 2), -1);
    EXPECT_EQ(client.request.isr, rmIsam::kNoReply);
}

TEST_F(RmIsam, SilentServerIsGivenUpAfterTheTimeOuts) {
    FakeServer server([](const IsamRequest&) { return Answer{}; });
    // The third argument is the length of one wait. It is 20 here instead of 5000 because the
    // client sits through kMaxTimeouts of them before it gives up.
    rmIsam client("127.0.0.1", server.port(), 20);
    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(client.Open("?:\\T", 2), -1);
    EXPECT_EQ(client.timeouts, rmIsam::kMaxTimeouts);
    EXPECT_EQ(client.request.isr, rmIsam::kNoReply);
    EXPECT_TRUE(client.Connected());  // nothing half-read: the connection stays usable
}

TEST_F(RmIsam, ReplyCutOffByTheTimeOutsDropsTheConnection) {
    // Only 100 bytes of the record arrive. The rest could still come and would then be read as the
    // start of the next reply, so the connection cannot be kept as it is with a silent server.
    FakeServer server([](const IsamRequest& r) { return Answer{{replyBytes(r, 0).substr(0, 100)}}; });
    rmIsam client("127.0.0.1", server.port(), 20);
    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(client.Open("?:\\T", 2), -1);
    EXPECT_FALSE(client.Connected());
}

TEST_F(RmIsam, StartReadRewriteCarryTheRecord) {
    tt::UserImage stored = tt::makeUser(4, 9, "STORED", 0x5A);
    FakeServer server([&](const IsamRequest& r) {
        IsamRequest reply = r;
        if (r.rq == opRead) {
            // The block holds 0x77 behind the 148 bytes of the record, so a Read that copied more
            // than it was asked for would overwrite the 0xEE bytes in the caller's buffer.
            std::memset(reply.data, 0x77, sizeof reply.data);
            std::memcpy(reply.data, stored.bytes, sizeof stored.bytes);
        }
        return Answer{{replyBytes(reply, 0)}};
    });
    rmIsam client("127.0.0.1", server.port(), 5000);
    ASSERT_TRUE(client.Connect());
    client.key.SetKey(1);
    tt::UserImage search = tt::makeUser(4, 9, "", 0x11);
    EXPECT_EQ(client.Start(0, search, irmEqual), 0);

    uint8_t buffer[200];
    std::memset(buffer, 0xEE, sizeof buffer);
    std::memcpy(buffer, search.bytes, sizeof search.bytes);
    EXPECT_EQ(client.Read(buffer, sizeof stored.bytes, irmEqual), 0);
    EXPECT_EQ(std::memcmp(buffer, stored.bytes, sizeof stored.bytes), 0);
    for (size_t i = sizeof stored.bytes; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xEE) << i;

    tt::UserImage changed = tt::makeUser(4, 9, "CHANGED");
    EXPECT_EQ(client.RewriteCurrent(changed), 0);
    // One byte more than the block of 1024 holds; the count of three requests below shows that
    // this one never left the client.
    uint8_t tooLong[1025] = {};
    EXPECT_EQ(client.RewriteCurrent(tooLong, sizeof tooLong), -1);  // does not fit; not sent

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].rq, opStart);
    EXPECT_EQ(seen[0].mode, irmEqual);
    EXPECT_EQ(seen[0].length, 0);
    EXPECT_EQ(seen[0].key.nparts, 2);
    // Layout 1 begins with the part at offset 8, so the key set on the client has travelled with
    // the request.
    EXPECT_EQ(seen[0].key.parts[0].start, 8);
    EXPECT_EQ(std::memcmp(seen[0].data, search.bytes, sizeof search.bytes), 0);
    EXPECT_EQ(seen[0].data[148], 0);  // the rest of the block is zero
    EXPECT_EQ(seen[1].rq, opRead);
    EXPECT_EQ(seen[1].mode, irmEqual);
    // Fields a request does not set carry the previous reply: the read sends the search key.
    EXPECT_EQ(std::memcmp(seen[1].data, search.bytes, sizeof search.bytes), 0);
    EXPECT_EQ(seen[2].rq, opRewCurr);
    EXPECT_EQ(std::memcmp(seen[2].data, changed.bytes, sizeof changed.bytes), 0);
    // The reply to the read brought 0x77 into this position. A zero shows that RewriteCurrent
    // clears the block behind the record instead of sending old bytes along.
    EXPECT_EQ(seen[2].data[148], 0);
}

TEST_F(RmIsam, AnnounceSendsTheBlock) {
    FakeServer server(plainSuccess);
    rmIsam client("127.0.0.1", server.port(), 5000);
    ASSERT_TRUE(client.Connect());
    // Three fields of 21 bytes, at 0, 21 and 42, make up the 63; the zero fill ends each string.
    uint8_t block[63] = {};
    std::strcpy(reinterpret_cast<char*>(block), "COURSE");
    std::strcpy(reinterpret_cast<char*>(block + 21), "GROUP");
    std::strcpy(reinterpret_cast<char*>(block + 42), "USER");
    EXPECT_EQ(client.AnnounceUser(block), 0);
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].rq, opAnnounce);
    EXPECT_EQ(std::memcmp(seen[0].data, block, sizeof block), 0);
}

TEST_F(RmIsam, SendFileInBlocks) {
    std::string content = tt::patternBytes(2500, 1);
    dir.write("C/SCO001.001", content);
    FakeServer server(plainSuccess);
    rmIsam client("127.0.0.1", server.port(), 5000);
    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(client.SendFile("?:\\\\C\\SCO001.001", "\\C\\SCO001.001"), 0);

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    std::string received;
    // 2500 bytes make two full blocks and 2500 - 2048 = 452 more. The transfer is over with the
    // short block; no empty one follows it.
    const int lengths[] = {1024, 1024, 452};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].rq, opSendFile);
        EXPECT_EQ(seen[i].nrec, i + 1);
        EXPECT_EQ(seen[i].length, lengths[i]);
        EXPECT_STREQ(seen[i].file, "?:\\\\C\\SCO001.001");
        received.append(reinterpret_cast<const char*>(seen[i].data), size_t(seen[i].length));
    }
    EXPECT_EQ(received, content);
}

TEST_F(RmIsam, SendFileStopsAtARefusalAndSendsNoEmptyFile) {
    dir.write("BIG", tt::patternBytes(3000, 2));
    dir.write("EMPTY", "");
    // Only block 2 is refused. BIG would take three blocks, 1024 + 1024 + 952, so two recorded
    // requests prove that the client stopped at the refusal.
    FakeServer server([](const IsamRequest& r) { return Answer{{replyBytes(r, r.nrec == 2 ? -1 : 0)}}; });
    rmIsam client("127.0.0.1", server.port(), 5000);
    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(client.SendFile("?:\\BIG", "C:\\BIG"), -1);
    EXPECT_EQ(server.requests().size(), 2u);
    // An empty and a missing local file both fail before anything is sent, which leaves the count
    // at two.
    EXPECT_EQ(client.SendFile("?:\\EMPTY", "C:\\EMPTY"), -1);
    EXPECT_EQ(client.SendFile("?:\\NONE", "C:\\NONE"), -1);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(RmIsam, GetFileUntilTheEmptyBlock) {
    std::string content = tt::patternBytes(2148, 3);
    FakeServer server([&](const IsamRequest& r) {
        IsamRequest reply = r;
        // Block nrec starts at (nrec - 1) * 1024. Of the 2148 bytes, blocks 1 to 3 bring 1024,
        // 1024 and 100; block 4 would start at 3072, past the end, and brings 0.
        size_t offset = size_t(r.nrec - 1) * 1024;
        size_t n = offset < content.size() ? std::min<size_t>(1024, content.size() - offset) : 0;
        std::memcpy(reply.data, content.data() + offset, n);
        reply.length = int32_t(n);
        return Answer{{replyBytes(reply, 0)}};
    });
    rmIsam client("127.0.0.1", server.port(), 5000);
    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(client.GetFile("C:\\IN\\USERS.idx", "?:\\C\\USERS.idx"), 0);
    EXPECT_EQ(dir.read("IN/USERS.idx"), content);
    auto seen = server.requests();
    // The short third block does not end the transfer: the client asks a fourth time and stops at
    // length 0.
    ASSERT_EQ(seen.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(seen[i].rq, opGetFile);
        EXPECT_EQ(seen[i].nrec, i + 1);
        EXPECT_STREQ(seen[i].file, "?:\\C\\USERS.idx");
    }
}

TEST_F(RmIsam, GetFileBoundsWhatTheServerClaims) {
    FakeServer server([](const IsamRequest& r) {
        IsamRequest reply = r;
        std::memset(reply.data, 'q', sizeof reply.data);
        reply.length = r.nrec == 1 ? 5000 : -1;  // more than a block, then the end
        // The closing reply has rt 3, and GetFile hands that value on as the result of the whole
        // transfer.
        return Answer{{replyBytes(reply, r.nrec == 1 ? 0 : 3)}};
    });
    rmIsam client("127.0.0.1", server.port(), 5000);
    ASSERT_TRUE(client.Connect());
    // A folder stands where the local file should go, so GetFile fails before it has asked the
    // server for anything.
    std::filesystem::create_directories(dir / "FOLDER");
    EXPECT_EQ(client.GetFile("C:\\FOLDER", "?:\\X"), -1);  // the local file cannot be made
    EXPECT_EQ(server.requests().size(), 0u);
    EXPECT_EQ(client.GetFile("C:\\OUT", "?:\\X"), 3);
    // The claimed 5000 is cut to the 1024 bytes a block can hold; taking it at its word would
    // write whatever lies behind the block into the file.
    EXPECT_EQ(dir.read("OUT"), std::string(1024, 'q'));
}

TEST_F(RmIsam, GetFileStopsOnAFailedReply) {
    FakeServer server([](const IsamRequest& r) { return Answer{{replyBytes(r, -1, 2)}}; });
    rmIsam client("127.0.0.1", server.port(), 5000);
    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(client.GetFile("C:\\OUT", "?:\\MISSING"), -1);
    EXPECT_EQ(client.request.isr, 2);
    EXPECT_EQ(server.requests().size(), 1u);
    // The local file is made before the first request, so it is there even though the server
    // refused.
    EXPECT_TRUE(exists("OUT"));
}

}  // namespace
