// The storage server's answers, request by request, and what it refuses.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "storage/isam.h"
#include "tables/ioIsam.h"
#include "tests/tables/TablesTestSupport.h"
#include "tools/ischeck/IsCheck.h"
#include "tools/storageserver/StorageService.h"

namespace {

// The temporary folder serves both as the root of each drive and as the server's data folder, so
// the table a client calls ?:\C\USERS can also be opened here directly as C:\C\USERS.
class Service : public tt::DriveRoot {
protected:
    // The path is made canonical because tests compare mapped names with strings built from root;
    // a symbolic link in the temporary path could otherwise make equal files differ as text.
    void SetUp() override {
        tt::DriveRoot::SetUp();
        root = std::filesystem::canonical(dir.path()).string();
        service = std::make_unique<StorageService>(root, limits);
    }
    // The result field starts at -1, so a 0 found there later was written by the answer. A refusal
    // cannot be told from an untouched request by rt alone, which is why the refusal tests look at
    // isr too.
    IsamRequest request(int op, const std::string& file) {
        IsamRequest r;
        r.rq = op;
        r.rt = -1;
        std::strncpy(r.file, file.c_str(), sizeof r.file - 1);
        return r;
    }
    // The request is taken by value and answered in that copy, so callers must use the returned
    // one. All calls share the fixture's session, which carries open tables and unfinished
    // transfers from one request to the next.
    IsamRequest answer(IsamRequest r) {
        service->Answer(session, r);
        return r;
    }
    // The length sent is the full size of bytes even where the copy is cut to the data field, and
    // an empty string gives a block of length 0, which the server refuses. Block numbers start at
    // 1.
    IsamRequest sendBlock(const std::string& file, int nrec, const std::string& bytes) {
        IsamRequest r = request(opSendFile, file);
        r.nrec = nrec;
        r.length = int32_t(bytes.size());
        std::memcpy(r.data, bytes.data(), std::min(bytes.size(), sizeof r.data));
        return answer(r);
    }
    // Leaves an empty table of 148-byte records, closed again so that a later exclusive open does
    // not meet this handle. A failed ASSERT leaves just this helper; the calling test goes on.
    void buildUsers(const std::string& relative) {
        KeyDesc key;
        key.SetKey(1);
        std::filesystem::create_directories((dir / relative).parent_path());
        int h = isbuild((dir / relative).c_str(), 148, &key, iomInOut);
        ASSERT_GE(h, 0) << iserror;
        isclose(h);
    }

    std::string root;
    // The second value bounds the open tables: with two open in a session, the third open is
    // answered with iseNoHandles.
    StorageLimits limits{4096, 2};
    std::unique_ptr<StorageService> service;
    // Declared last, so it is destroyed first, before the service and the temporary folder. Ending
    // a session can still put a received file in place, which needs the folder.
    StorageSession session;
};

// The leading ?: is dropped, backslashes become slashes, and doubled separators and single dots
// vanish. A .. is refused even where the result would stay inside, as in ?:\A\..\B. The files need
// not exist for a name to map.
TEST_F(Service, NamesStayInsideTheDataFolder) {
    const struct {
        const char* name;
        const char* mapped;  // below the data folder; null: refused
    } cases[] = {
        {"?:\\A\\B", "A/B"},
        {"?:\\\\C\\SCO001.001", "C/SCO001.001"},
        {"A/B\\.\\C", "A/B/C"},
        {"?:A", "A"},
        {"?:\\A\\..\\B", nullptr},
        {"..\\X", nullptr},
        {"?:\\A\\..", nullptr},
        {"C:\\A", nullptr},
        {"\\A", nullptr},
        {"/etc/passwd", nullptr},
        {"", nullptr},
        {"?:", nullptr},
        {"?:\\", nullptr},
        {"?:\\A\x01", nullptr},
        {"A:B", nullptr},
        {"?:\\A\\B:C", nullptr},
        {"?:\\A\\", nullptr},  // a folder, whatever the mapping leaves of it
        {"?:\\A/", nullptr},
        {"?:\\A\\.", nullptr},
        {"?:\\A\\.\\", nullptr},
    };
    for (const auto& c : cases) {
        std::string native;
        int error = 0;
        // A zeroed array of the full field size is passed rather than the literal itself, so the
        // whole length handed to MapName is readable memory.
        char field[520] = {};
        std::strcpy(field, c.name);
        bool ok = service->MapName(field, sizeof field, &native, &error);
        EXPECT_EQ(ok, c.mapped != nullptr) << c.name;
        // EXPECT_EQ does not stop the test, so a name wrongly accepted still gets here; without
        // the second condition a null pointer would be appended to a string.
        if (ok && c.mapped) {
            EXPECT_EQ(native, root + "/" + c.mapped) << c.name;
        }
        if (!ok) {
            EXPECT_EQ(error, iseBadArgument) << c.name;
        }
    }
    // With no terminating NUL in the 520 bytes, the name must be refused instead of being read
    // past the end of the field.
    char unterminated[520];
    std::memset(unterminated, 'a', sizeof unterminated);
    std::string native;
    int error;
    EXPECT_FALSE(service->MapName(unterminated, sizeof unterminated, &native, &error));
}

// The lookup ignores case but returns the spelling found on disk, which is what a case-sensitive
// file system needs to open the file.
TEST_F(Service, NamesFindFilesOfAnotherCase) {
    dir.write("COURSE/GB/SCO001.001", "x");
    std::string native;
    int error;
    EXPECT_TRUE(service->MapName("?:\\course\\gb\\sco001.001", 520, &native, &error));
    EXPECT_EQ(native, root + "/COURSE/GB/SCO001.001");
}

TEST_F(Service, FileSentAndFetchedInBlocks) {
    std::string content = tt::patternBytes(2500, 4);
    // The 2500 bytes go out as 1024, 1024 and 452. The short third block marks the end, so the
    // file can be read right after the loop without another request.
    for (int k = 0; k < 3; ++k) {
        IsamRequest r = sendBlock("?:\\\\NEW\\DIR\\HST001.001", k + 1, content.substr(size_t(k) * 1024, 1024));
        EXPECT_EQ(r.rt, 0) << r.isr;
        EXPECT_GT(r.length, 0);
        EXPECT_EQ(r.nrec, k + 1);
        EXPECT_STREQ(r.file, "?:\\\\NEW\\DIR\\HST001.001");
    }
    EXPECT_EQ(dir.read("NEW/DIR/HST001.001"), content);

    std::string fetched;
    // The end shows as a successful answer without bytes, not as an error. The ASSERT on rt also
    // keeps a failing server from being asked for ever higher blocks.
    for (int nrec = 1;; ++nrec) {
        IsamRequest r = request(opGetFile, "?:\\NEW\\DIR\\HST001.001");
        r.nrec = nrec;
        r = answer(r);
        ASSERT_EQ(r.rt, 0);
        if (r.length <= 0) break;
        fetched.append(reinterpret_cast<char*>(r.data), size_t(r.length));
    }
    EXPECT_EQ(fetched, content);

    // A first block makes the file anew.
    sendBlock("?:\\NEW\\DIR\\HST001.001", 1, "short");
    EXPECT_EQ(dir.read("NEW/DIR/HST001.001"), "short");
}

TEST_F(Service, AFileIsInPlaceOnceWhole) {
    dir.write("OUT", "old");
    std::string full = tt::patternBytes(1024, 7);
    // A full block may be followed by more: the file is replaced at the next request.
    EXPECT_EQ(sendBlock("?:\\OUT", 1, full).rt, 0);
    EXPECT_EQ(dir.read("OUT"), "old");
    answer(request(opAnnounce, ""));
    EXPECT_EQ(dir.read("OUT"), full);

    // ... or at the orderly end of its connection; a session that goes without one leaves the
    // file as it was.
    for (bool orderly : {false, true}) {
        auto other = std::make_unique<StorageSession>();
        IsamRequest r = request(opSendFile, "?:\\OUT");
        r.nrec = 1;
        r.length = 1024;  // of zeros
        service->Answer(*other, r);
        EXPECT_EQ(r.rt, 0);
        EXPECT_EQ(dir.read("OUT"), full);
        if (orderly) {
            EXPECT_EQ(service->EndTransfer(*other), 0);
        }
        other.reset();
        EXPECT_EQ(dir.read("OUT") == full, !orderly);
    }
    EXPECT_EQ(dir.read("OUT"), std::string(1024, '\0'));

    // A refused block drops what had arrived; the file stays as it was.
    std::string before = dir.read("OUT");
    EXPECT_EQ(sendBlock("?:\\OUT", 1, full).rt, 0);
    EXPECT_EQ(sendBlock("?:\\OUT", 2, "").isr, iseBadArgument);
    EXPECT_EQ(dir.read("OUT"), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A block must be numbered from 1 and hold 1 to 1024 bytes. Table files are refused by their
// ending: T.LNK does not exist here and still gives EACCES.
TEST_F(Service, BadTransfersAreRefused) {
    dir.write("T.idx", "index");
    const struct {
        const char* file;
        int nrec;
        int length;
        int error;
    } sends[] = {
        {"?:\\OUT", 1, 0, iseBadArgument},
        {"?:\\OUT", 1, -5, iseBadArgument},
        {"?:\\OUT", 1, 1025, iseBadArgument},
        {"?:\\OUT", 0, 10, iseBadArgument},
        {"?:\\OUT", -3, 10, iseBadArgument},
        {"?:\\OUT", 2, 10, ENOENT},  // a later block of a file never begun
        {"?:\\T.idx", 1, 10, EACCES},
        {"?:\\T.LNK", 1, 10, EACCES},
        {"?:\\..\\OUT", 1, 10, iseBadArgument},
    };
    for (const auto& s : sends) {
        IsamRequest r = request(opSendFile, s.file);
        r.nrec = s.nrec;
        r.length = s.length;
        r = answer(r);
        EXPECT_EQ(r.rt, -1) << s.file << " " << s.nrec << " " << s.length;
        EXPECT_EQ(r.isr, s.error) << s.file << " " << s.nrec << " " << s.length;
    }
    EXPECT_EQ(dir.read("T.idx"), "index");
    EXPECT_FALSE(exists("OUT"));

    std::filesystem::create_directories(dir / "FOLDER");
    // T.idx fails here for its block number 0, not for its ending: fetching a table file is
    // allowed, as the request after this loop shows, while sending one is not.
    const struct {
        const char* file;
        int nrec;
        int error;
    } gets[] = {{"?:\\MISSING", 1, ENOENT}, {"?:\\T.idx", 0, iseBadArgument}, {"?:\\FOLDER", 1, EISDIR}};
    for (const auto& g : gets) {
        IsamRequest r = request(opGetFile, g.file);
        r.nrec = g.nrec;
        r = answer(r);
        EXPECT_EQ(r.rt, -1) << g.file;
        EXPECT_EQ(r.isr, g.error) << g.file;
    }
    IsamRequest far = request(opGetFile, "?:\\T.idx");
    // The block would start at 0x7FFFFFFE * 1024, about 2.2e12. In 32 bits that product wraps to
    // -2048, so the offset needs a wider type to count as past the end.
    far.nrec = 0x7FFFFFFF;
    far = answer(far);
    EXPECT_EQ(far.rt, 0);
    EXPECT_EQ(far.length, 0);
}

TEST_F(Service, TablesOpenPerSession) {
    buildUsers("C/GB/USERS");
    IsamRequest r = request(opOpen, "?:\\C\\GB\\USERS");
    r.mode = 0x802;
    r = answer(r);
    EXPECT_GE(r.rt, 0) << r.isr;
    // The opened table becomes the session's current one, which later requests without a file name
    // work on.
    EXPECT_EQ(session.current, r.rt);
    // Opening it again in the same session replaces the handle instead of clashing with it.
    IsamRequest again = request(opOpen, "?:\\c\\gb\\users");
    again.mode = 0x802;
    again = answer(again);
    EXPECT_GE(again.rt, 0) << again.isr;
    EXPECT_EQ(session.tables.size(), 1u);

    // Another session cannot have the exclusively opened table.
    StorageSession other;
    IsamRequest third = request(opOpen, "?:\\C\\GB\\USERS");
    third.mode = iomInOut;
    service->Answer(other, third);
    EXPECT_EQ(third.rt, -1);
    EXPECT_EQ(third.isr, iseFileLocked);

    // The request names no table: it closes the current one, and current goes back to -1.
    IsamRequest close = answer(request(opClose, ""));
    EXPECT_EQ(close.rt, 0);
    EXPECT_EQ(session.current, -1);
}

TEST_F(Service, BadTableRequestsAreRefused) {
    buildUsers("U/USERS");
    buildUsers("U/MORE");
    buildUsers("U/THIRD");
    // This loop has to run before any table is open, since the first four cases expect iseNotOpen.
    // The opens among the cases all fail and so leave the session without a table.
    const struct {
        int op;
        const char* file;
        int mode;
        int error;
    } cases[] = {
        {opRead, "", irmEqual, iseNotOpen},       {opRewCurr, "", 0, iseNotOpen},
        {opStart, "", irmEqual, iseNotOpen},      {opClose, "", 0, iseNotOpen},
        {opOpen, "?:\\U\\NONE", iomInOut, ENOENT}, {opOpen, "?:\\U\\USERS", 0x40000, iseBadArgument},
        {opOpen, "?:\\..\\USERS", iomInOut, iseBadArgument},
        {opDelete, "", 0, iseBadArgument},        {99, "", 0, iseBadArgument},
        {-7, "", 0, iseBadArgument},
    };
    for (const auto& c : cases) {
        IsamRequest r = request(c.op, c.file);
        r.mode = c.mode;
        r = answer(r);
        EXPECT_EQ(r.rt, -1) << c.op << " " << c.file;
        EXPECT_EQ(r.isr, c.error) << c.op << " " << c.file;
    }

    // These two opens use up the limit of 2. THIRD exists on disk, so its refusal comes from the
    // limit and not from a missing file.
    for (const char* table : {"?:\\U\\USERS", "?:\\U\\MORE"}) {
        IsamRequest r = request(opOpen, table);
        r.mode = iomInOut;
        EXPECT_GE(answer(r).rt, 0);
    }
    IsamRequest tooMany = request(opOpen, "?:\\U\\THIRD");
    tooMany.mode = iomInOut;
    tooMany = answer(tooMany);
    EXPECT_EQ(tooMany.rt, -1);
    EXPECT_EQ(tooMany.isr, iseNoHandles);

    // Tables are open by now, so iseNotOpen would fail the check below: the refusal has to come
    // from the mode, the length or the number of key parts. A mode of 0x10005 cut to 16 bits would
    // be taken for 5, so the full value must be checked.
    const struct {
        int op;
        int mode;
        int length;
        int nparts;
    } bad[] = {{opRead, 8, 0, 0}, {opRead, -1, 0, 0}, {opRead, 0x10005, 0, 0},
               {opStart, 8, 0, 2}, {opStart, irmEqual, -1, 2}, {opStart, irmEqual, 0, 11}};
    for (const auto& b : bad) {
        IsamRequest r = request(b.op, "");
        r.mode = b.mode;
        r.length = b.length;
        r.key.nparts = int16_t(b.nparts);
        r = answer(r);
        EXPECT_EQ(r.rt, -1) << b.op << " " << b.mode;
        EXPECT_TRUE(r.isr == iseBadArgument || r.isr == iseBadKey) << r.isr;
    }
}

TEST_F(Service, AnnounceIsAnswered) {
    std::vector<std::string> lines;
    // A second service is built because the log callback is a constructor argument; the fixture's
    // own service has none.
    StorageService logging(root, limits, [&](const std::string& l) { lines.push_back(l); });
    IsamRequest r = request(opAnnounce, "");
    std::memset(r.data, 'x', sizeof r.data);  // texts without their end are cut at 21 bytes
    r.data[5] = 0x07;
    logging.Answer(session, r);
    EXPECT_EQ(r.rt, 0);
    ASSERT_EQ(lines.size(), 1u);
    // The first text is 5 letters, the control byte shown as a question mark, and 15 letters: 21
    // in all.
    EXPECT_EQ(lines[0], "announce: xxxxx?" + std::string(15, 'x') + " / " + std::string(21, 'x') + " / " +
                            std::string(21, 'x'));
}

TEST_F(Service, RecordsReadAndRewrittenThroughTheServer) {
    buildUsers("C/USERS");
    int h = isopen((dir / "C/USERS").c_str(), iomInOut);
    tt::UserImage u = tt::makeUser(2, 3, "ANNA", 0x33);
    ASSERT_EQ(iswrite(h, reinterpret_cast<char*>(u.bytes)), 0) << iserror;
    isclose(h);

    // The server's session, closed before the table is read here.
    auto server = std::make_unique<StorageSession>();
    auto answerIn = [&](IsamRequest q) {
        service->Answer(*server, q);
        return q;
    };
    IsamRequest r = request(opOpen, "?:\\C\\USERS");
    r.mode = 0x802;
    ASSERT_GE(answerIn(r).rt, 0);
    IsamRequest start = request(opStart, "");
    start.key.SetKey(1);
    start.mode = irmEqual;
    tt::UserImage key = tt::makeUser(2, 3, "");
    std::memcpy(start.data, key.bytes, sizeof key.bytes);
    start = answerIn(start);
    ASSERT_EQ(start.rt, 0) << start.isr;
    start.rq = opRead;
    IsamRequest read = answerIn(start);
    ASSERT_EQ(read.rt, 0) << read.isr;
    EXPECT_EQ(std::memcmp(read.data, u.bytes, sizeof u.bytes), 0);
    tt::UserImage changed = tt::makeUser(2, 3, "ANNA", 0x44);
    std::memcpy(read.data, changed.bytes, sizeof changed.bytes);
    read.rq = opRewCurr;
    EXPECT_EQ(answerIn(read).rt, 0);
    server.reset();

    ioIsam local;
    local.key.SetKey(1);
    ASSERT_GE(local.Open("C:\\C\\USERS", iomInOut), 0);
    tt::UserImage back = tt::makeUser(2, 3, "");
    ASSERT_EQ(local.Start(0, back, irmEqual), 0);
    ASSERT_EQ(local.Read(back, irmEqual), 0);
    EXPECT_EQ(std::memcmp(back.bytes, changed.bytes, sizeof back.bytes), 0);
    const ischeck::CheckResult check = ischeck::CheckTable((dir / "C/USERS").string());
    EXPECT_TRUE(check.clean()) << check.report();
}

TEST_F(Service, ANameTooLongForTheDiskIsRefusedAtItsFirstBlock) {
    const std::string full(1024, 'x');
    const struct {
        std::string name;
        int error;  // 0: taken
    } cases[] = {
        {std::string(255, 'A'), 0},
        {std::string(256, 'B'), ENAMETOOLONG},
        {std::string(200, '\xE9'), ENAMETOOLONG},  // 400 bytes on a disk that names in UTF-8
    };
    for (const auto& c : cases) {
        IsamRequest r = sendBlock("?:\\" + c.name, 1, full);
        EXPECT_EQ(r.rt, c.error ? -1 : 0) << c.name.size();
        EXPECT_EQ(r.isr, c.error) << c.name.size();
        answer(request(opAnnounce, ""));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    EXPECT_EQ(dir.read(std::string(255, 'A')), full);
}

// Another peer's folder at the name of a file on its way in, and a folder another program made
// there, each of which would leave the file nowhere to go.
TEST_F(Service, AFileIsAnsweredAsTakenOnlyOnceInPlace) {
    const std::string full = tt::patternBytes(1024, 5);
    ASSERT_EQ(sendBlock("?:\\S\\TWIN", 1, full).rt, 0);
    for (const char* name : {"?:\\S\\TWIN\\X", "?:\\s\\twin\\X", "?:\\S\\Twin\\Y\\Z"}) {
        StorageSession other;
        IsamRequest r = request(opSendFile, name);
        r.nrec = 1;
        r.length = 10;
        service->Answer(other, r);
        EXPECT_EQ(r.rt, -1) << name;
        EXPECT_EQ(r.isr, EEXIST) << name;
    }
    EXPECT_EQ(sendBlock("?:\\S\\TWIN", 2, "end").rt, 0);
    EXPECT_EQ(dir.read("S/TWIN"), full + "end");

    dir.write("OUT", "old");
    ASSERT_EQ(sendBlock("?:\\OUT", 1, full).rt, 0);
    std::filesystem::remove(dir / "OUT");
    dir.write("OUT/KEPT", "a folder made meanwhile");
    IsamRequest last = sendBlock("?:\\OUT", 2, "end");
    EXPECT_EQ(last.rt, -1);
    EXPECT_EQ(last.isr, EISDIR);
    EXPECT_EQ(dir.read("OUT/KEPT"), "a folder made meanwhile");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "the arriving file stays";
}

// The limit counts the files and folders a transfer makes: a file already on disk, sent again
// after a restart, makes none.
TEST_F(Service, TheFileLimitCountsFilesMade) {
    StorageLimits three;
    three.maxFiles = 3;
    auto send = [&](StorageService& server, const char* name) {
        StorageSession peer;
        IsamRequest r = request(opSendFile, name);
        r.nrec = 1;
        r.length = 5;
        server.Answer(peer, r);
        return r.rt == 0 ? 0 : r.isr;
    };
    {
        StorageService first(root, three);
        EXPECT_EQ(send(first, "?:\\S\\A"), 0);  // the folder S and A
        EXPECT_EQ(send(first, "?:\\S\\B"), 0);
        EXPECT_EQ(send(first, "?:\\S\\C"), ENOSPC);
        EXPECT_EQ(send(first, "?:\\S\\A"), 0);
    }
    StorageService restarted(root, three);
    for (const char* name : {"?:\\S\\C", "?:\\S\\D", "?:\\S\\E"}) EXPECT_EQ(send(restarted, name), 0) << name;
    EXPECT_EQ(send(restarted, "?:\\S\\F"), ENOSPC);
    for (const char* name : {"?:\\S\\A", "?:\\S\\b", "?:\\S\\E"}) EXPECT_EQ(send(restarted, name), 0) << name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "S"), {}), 5);
}

TEST_F(Service, TheLogTellsWhatArrivedAndWhatDidNot) {
    std::vector<std::string> lines;
    StorageService logging(root, limits, [&](const std::string& l) { lines.push_back(l); });
    auto send = [&](StorageSession& peer, const char* name, int nrec, const std::string& bytes) {
        IsamRequest r = request(opSendFile, name);
        r.nrec = nrec;
        r.length = int32_t(bytes.size());
        std::memcpy(r.data, bytes.data(), bytes.size());
        logging.Answer(peer, r);
        return r.rt;
    };
    const std::string full(1024, 'x');
    {
        StorageSession peer;
        EXPECT_EQ(send(peer, "?:\\D\\SCO001.001", 1, full), 0);
        EXPECT_EQ(send(peer, "?:\\D\\SCO001.001", 2, "abc"), 0);
        EXPECT_EQ(send(peer, "?:\\D\\USERS.idx", 1, "abc"), -1);
        EXPECT_EQ(send(peer, "?:\\D\\HST001.001", 1, full), 0);
        EXPECT_EQ(send(peer, "?:\\D\\HST001.001", 2, ""), -1);
        EXPECT_EQ(send(peer, "?:\\D\\HST001.001", 1, full), 0);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "received: " + root + "/D/SCO001.001 (1027 bytes)",
                         "refused ?:\\D\\USERS.idx: " + std::string(std::strerror(EACCES)),
                         "dropped " + root + "/D/HST001.001 after 1024 bytes: illegal argument",
                         "dropped " + root + "/D/HST001.001 after 1024 bytes: the connection ended before the file was whole",
                     }));
}

}  // namespace
