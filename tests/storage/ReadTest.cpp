// Reading and positioning through the public functions: every read mode in key and physical
// order, the position bits around isstart and failed reads, partial-length starts, positions
// after deletes by this handle and by another process, record numbers, filters, locks.

#include "tests/storage/StorageFixture.h"
#include "tools/ischeck/IsCheck.h"

using namespace st;

namespace {

constexpr int length = 16;

// Record: 0-3 primary key (4-byte big-endian integer), 4-7 a second key (characters), 8-15 text.
std::string record(uint32_t key, const std::string& second = "    ", const std::string& text = "") {
    std::string r(length, ' ');
    put(r, 0, be32(key));
    put(r, 4, second.substr(0, 4));
    put(r, 8, text.substr(0, 8));
    return r;
}
uint32_t keyOf(const char* r) { return getBe32(std::string(r, 4), 0); }

class ReadTest : public StorageTest {
protected:
    KeyDesc primary = makeKey(0, {{0, 4, iktInt4}});
    KeyDesc second = makeKey(1, {{4, 4, iktChar}});
    KeyDesc physical = makeKey(0, {});
    int h = -1;
    char r[length] = {};

    // Keys 10, 20, ... 10 x count, written in that order as records 1..count.
    void SetUp() override { StorageTest::SetUp(); }
    void table(int count, int mode = iomInOut) {
        h = isbuild("T", length, &primary, mode);
        ASSERT_GE(h, 0);
        ASSERT_EQ(isaddindex(h, &second), 0);
        for (int i = 1; i <= count; ++i)
            ASSERT_EQ(iswrite(h, record(10 * i, i % 2 ? "odd " : "even").data()), 0);
    }
    // The key read, or -error.
    long readKey(int mode) { return isread(h, r, mode) == 0 ? long(keyOf(r)) : -long(iserror); }
    long startKey(KeyDesc* key, int keyLength, uint32_t at, int mode) {
        std::string probe = record(at);
        int rc = isstart(h, key, keyLength, probe.data(), mode);
        return rc == 0 ? 0 : -long(iserror);
    }
    long readAt(uint32_t at, int mode) {
        std::string probe = record(at);
        memcpy(r, probe.data(), length);
        return readKey(mode);
    }
};

TEST_F(ReadTest, SequencesOfReadsAndStarts) {
    table(5);
    struct Step {
        const char* what;
        char op;      // 'r' isread, 's' isstart on the primary key, 'o' reopen
        int mode;
        uint32_t key;
        long want;
    };
    const Step steps[] = {
        {"open stands before the first", 'o', 0, 0, 0},
        {"next after open", 'r', irmNext, 0, 10},
        {"next", 'r', irmNext, 0, 20},
        {"previous", 'r', irmPrevious, 0, 10},
        {"previous at the start", 'r', irmPrevious, 0, -iseEndOfFile},
        {"next after falling off the start", 'r', irmNext, 0, 10},
        {"last", 'r', irmLast, 0, 50},
        {"next at the end", 'r', irmNext, 0, -iseEndOfFile},
        {"previous after falling off the end", 'r', irmPrevious, 0, 50},
        {"current", 'r', irmCurrent, 0, 50},
        {"equal", 'r', irmEqual, 30, 30},
        {"greater", 'r', irmGreater, 30, 40},
        {"greater or equal between keys", 'r', irmGreaterEqual, 31, 40},
        {"equal missing", 'r', irmEqual, 35, -iseNotFound},
        {"next skips the entry that was current", 'r', irmNext, 0, 50},
        {"equal", 'r', irmEqual, 20, 20},
        {"equal missing again", 'r', irmEqual, 35, -iseNotFound},
        {"next from the searched place", 'r', irmNext, 0, 40},
        {"equal", 'r', irmEqual, 20, 20},
        {"equal missing after it", 'r', irmEqual, 25, -iseNotFound},
        {"previous from the searched place meets the entry that was current", 'r', irmPrevious, 0, 20},
        {"equal at the end", 'r', irmEqual, 50, 50},
        {"equal missing past the end", 'r', irmEqual, 55, -iseNotFound},
        {"previous from past the end gives the last", 'r', irmPrevious, 0, 50},
        {"start last", 's', irmLast, 0, 0},
        {"next after start last gives the last", 'r', irmNext, 0, 50},
        {"start last again", 's', irmLast, 0, 0},
        {"previous after start last gives the last", 'r', irmPrevious, 0, 50},
        {"start first", 's', irmFirst, 0, 0},
        {"next after start first", 'r', irmNext, 0, 10},
        {"start equal", 's', irmEqual, 30, 0},
        {"equal after start equal", 'r', irmEqual, 30, 30},
        {"start equal", 's', irmEqual, 30, 0},
        {"next after start equal gives it", 'r', irmNext, 0, 30},
        {"start next", 's', irmNext, 0, 0},
        {"next after start next goes past", 'r', irmNext, 0, 50},
        {"start greater at the end", 's', irmGreater, 50, -iseNotFound},
        {"start equal missing", 's', irmEqual, 33, -iseNotFound},
        {"mode above 7", 'r', 8, 0, -iseBadArgument},
    };
    for (const Step& s : steps) {
        long got = 0;
        switch (s.op) {
        case 'o':
            ASSERT_EQ(isclose(h), 0);
            h = isopen("T", iomInOut);
            ASSERT_GE(h, 0);
            break;
        case 's': got = startKey(&primary, 0, s.key, s.mode); break;
        default: got = readAt(s.key, s.mode); break;
        }
        EXPECT_EQ(got, s.want) << s.what;
    }
}

TEST_F(ReadTest, AnEmptyTableStartsAtEitherEndAndReadsNothing) {
    table(0);
    EXPECT_EQ(startKey(&primary, 0, 0, irmFirst), 0);
    EXPECT_EQ(readKey(irmNext), -iseEndOfFile);
    EXPECT_EQ(startKey(&primary, 0, 0, irmLast), 0);
    EXPECT_EQ(readKey(irmPrevious), -iseEndOfFile);
    EXPECT_EQ(readKey(irmCurrent), -iseNoCurrent);
    EXPECT_EQ(startKey(&physical, 0, 0, irmFirst), 0);
    EXPECT_EQ(readKey(irmNext), -iseEndOfFile);
}

// Starting on the first bytes of a key: equal matches every key with those bytes, and the next
// read compares whole keys again.
TEST_F(ReadTest, PartialLengthStarts) {
    h = isbuild("T", length, &primary, iomInOut);
    ASSERT_GE(h, 0);
    KeyDesc name = makeKey(1, {{4, 4, iktChar}});
    ASSERT_EQ(isaddindex(h, &name), 0);
    const char* names[] = {"ABZZ", "ABCD", "ACAA", "AB  ", "BA  "};
    for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(iswrite(h, record(i + 1, names[i]).data()), 0);
    struct Case {
        int keyLength;
        const char* probe;
        int startMode;
        int readMode;
        const char* want;  // the second key read, or "" for a failure
        const char* next;  // then the next read
    };
    const Case cases[] = {
        {2, "AB??", irmEqual, irmEqual, "AB  ", "ABCD"},
        {2, "AC??", irmEqual, irmEqual, "ACAA", "BA  "},
        {2, "AA??", irmEqual, irmEqual, "", ""},
        {1, "B???", irmEqual, irmEqual, "BA  ", ""},
        {3, "ABC?", irmGreaterEqual, irmGreaterEqual, "ABCD", "ABZZ"},
        {2, "AB??", irmGreater, irmGreater, "ACAA", "BA  "},
        {0, "ABCD", irmEqual, irmEqual, "ABCD", "ABZZ"},
        {4, "ABC ", irmEqual, irmEqual, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.probe) + " over " + std::to_string(c.keyLength));
        std::string probe = record(0, c.probe);
        int rc = isstart(h, &name, c.keyLength, probe.data(), c.startMode);
        EXPECT_EQ(rc == 0, *c.want != 0) << iserror;
        memcpy(r, probe.data(), length);
        rc = isread(h, r, c.readMode);
        if (!*c.want) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(iserror, iseNotFound);
            continue;
        }
        ASSERT_EQ(rc, 0) << iserror;
        EXPECT_EQ(std::string(r + 4, 4), c.want);
        rc = isread(h, r, irmNext);
        if (*c.next) {
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(std::string(r + 4, 4), c.next);
        } else {
            EXPECT_EQ(iserror, iseEndOfFile);
        }
    }
    std::string probe = record(0, "AB");
    EXPECT_EQ(isstart(h, &name, 5, probe.data(), irmEqual), -1);
    EXPECT_EQ(iserror, iseBadArgument);
    KeyDesc unknown = makeKey(0, {{8, 2, iktChar}});
    EXPECT_EQ(isstart(h, &unknown, 0, probe.data(), irmFirst), -1);
    EXPECT_EQ(iserror, iseBadKey);
}

TEST_F(ReadTest, PhysicalOrderSkipsDeletedSlotsAndReadsByNumber) {
    table(5);
    ASSERT_EQ(isdelrec(h, 1), 0);
    ASSERT_EQ(isdelrec(h, 3), 0);
    ASSERT_EQ(isdelrec(h, 5), 0);
    ASSERT_EQ(isselect(h, 0, 0), 0);
    EXPECT_EQ(readKey(irmFirst), 20);
    EXPECT_EQ(isrecord, 2);
    EXPECT_EQ(readKey(irmNext), 40);
    EXPECT_EQ(readKey(irmNext), -iseEndOfFile);
    EXPECT_EQ(readKey(irmLast), 40);
    EXPECT_EQ(readKey(irmPrevious), 20);
    isrecord = 4;
    EXPECT_EQ(readKey(irmEqual), 40);
    isrecord = 3;
    EXPECT_EQ(readKey(irmEqual), -iseNotFound);
    EXPECT_EQ(isrecord, 3);
    EXPECT_EQ(readKey(irmCurrent), 40);
    // By number, leaving the position and isrecord alone.
    isrecord = 77;
    EXPECT_EQ(isreadrec(h, r, 2), 0);
    EXPECT_EQ(keyOf(r), 20u);
    EXPECT_EQ(isrecord, 77);
    EXPECT_EQ(isreadrec(h, r, 3), -1);
    EXPECT_EQ(iserror, iseNotFound);
    EXPECT_EQ(isreadrec(h, r, 6), -1);
    EXPECT_EQ(iserror, iseBadArgument);
    int index = -1;
    int32_t number = 0;
    EXPECT_EQ(isposition(h, &index, &number), 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(number, 77);
}

TEST_F(ReadTest, ChoosingIndexesByNumberAndPositioningOnRecords) {
    table(6);
    // Index 2 (the second key): "even" before "odd ", each in the order written.
    ASSERT_EQ(isselect(h, 2, 0), 0);
    EXPECT_EQ(readKey(irmFirst), 20);
    EXPECT_EQ(readKey(irmNext), 40);
    ASSERT_EQ(issetrec(h, 3), 0);  // record 3: key 30, "odd "
    EXPECT_EQ(readKey(irmCurrent), 30);
    EXPECT_EQ(readKey(irmNext), 50);
    EXPECT_STREQ(std::string(iscurrkey(h), 4).c_str(), "odd ");
    int index = 0;
    int32_t number = 0;
    ASSERT_EQ(isposition(h, &index, &number), 0);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(number, 5);
    // Keeping the record while changing the index.
    ASSERT_EQ(isselect(h, 1, 1), 0);
    EXPECT_EQ(readKey(irmNext), 60);
    ASSERT_EQ(isselectrec(h, 0, 2), 0);
    EXPECT_EQ(readKey(irmCurrent), 20);
    EXPECT_EQ(iscurrkey(h), nullptr);
    EXPECT_EQ(isselect(h, 3, 0), -1);
    EXPECT_EQ(iserror, iseBadKey);
    EXPECT_EQ(issetrec(h, 9), -1);
    EXPECT_EQ(iserror, iseNotFound);
    // Each index keeps its own position.
    ASSERT_EQ(isselect(h, 2, 0), 0);
    EXPECT_EQ(readKey(irmCurrent), 50);
    ASSERT_EQ(isselect(h, 1, 0), 0);
    EXPECT_EQ(readKey(irmCurrent), 60);
}

// A delete leaves the positions alone: the next read finds its entry gone and returns what
// followed, whether this handle, another handle or another process deleted it.
TEST_F(ReadTest, PositionAfterTheCurrentRecordIsDeleted) {
    struct Case {
        const char* who;
        int read;       // mode of the read after the delete
        long want;
    };
    const Case cases[] = {
        {"this", irmNext, 40}, {"this", irmCurrent, 40}, {"this", irmPrevious, 20},
        {"handle", irmNext, 40}, {"handle", irmCurrent, 40},
        {"process", irmNext, 40}, {"process", irmCurrent, 40}, {"process", irmPrevious, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.who) + " mode " + std::to_string(c.read));
        table(5);
        ASSERT_EQ(readAt(30, irmEqual), 30);
        std::string victim = record(30);
        if (std::string(c.who) == "this") {
            ASSERT_EQ(isdelete(h, victim.data()), 0);
        } else if (std::string(c.who) == "handle") {
            int other = isopen("T", iomInOut);
            ASSERT_GE(other, 0);
            ASSERT_EQ(isdelete(other, victim.data()), 0);
            ASSERT_EQ(isclose(other), 0);
        } else {
            Child child([&] {
                int other = isopen("T", iomInOut);
                return other >= 0 && isdelete(other, victim.data()) == 0 ? 0 : 1;
            });
            ASSERT_EQ(child.wait(), 0);
        }
        EXPECT_EQ(readKey(c.read), c.want);
        if (c.read == irmCurrent) {
            EXPECT_EQ(readKey(irmNext), 50);
        }
        EXPECT_EQ(read("T.dat")[2 * 17 + 16], '\0');
        ASSERT_EQ(isclose(h), 0);
        ASSERT_EQ(iserase("T"), 0);
    }
}

// After a search that found nothing the position is the searched key's place. A change that
// this handle then tries and is refused must not move it, whatever the refused call searched
// for on its way: the next read goes on with the first entry greater than the searched key.
TEST_F(ReadTest, ARefusedChangeKeepsThePlaceOfAFailedSearch) {
    struct Case {
        const char* what;
        int error;
        std::function<int(int other)> call;
    };
    auto holdThirty = [&](int other) {
        std::string probe = record(30);
        return isread(other, probe.data(), irmEqual | ilfLock);
    };
    const Case cases[] = {
        {"delete of a missing key", iseNotFound, [&](int) { return isdelete(h, record(25).data()); }},
        {"rewrite of a missing key", iseNotFound, [&](int) { return isrewrite(h, record(25).data()); }},
        {"write of a key that is there", iseDuplicate, [&](int) { return iswrite(h, record(30).data()); }},
        {"rewrite of a held record", iseRecordLocked,
         [&](int other) { return holdThirty(other) ? 0 : isrewrite(h, record(30, "new ").data()); }},
        {"delete of a held record", iseRecordLocked,
         [&](int other) { return holdThirty(other) ? 0 : isdelete(h, record(30).data()); }},
        {"rewrite of the held current record", iseRecordLocked,
         [&](int other) { return holdThirty(other) ? 0 : isrewcurr(h, record(30, "new ").data()); }},
        {"rewrite without the lock the lock check asks for", iseNoCurrent,
         [&](int) { return islockcheck(h, 1) ? 0 : isrewrite(h, record(30, "new ").data()); }},
        {"delete of the current record without its lock", iseNoCurrent,
         [&](int) { return islockcheck(h, 1) ? 0 : isdelcurr(h); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        table(5);
        int other = isopen("T", iomInOut);
        ASSERT_GE(other, 0);
        ASSERT_EQ(readAt(30, irmEqual), 30);
        ASSERT_EQ(readAt(15, irmEqual), -iseNotFound);
        EXPECT_EQ(c.call(other), -1);
        EXPECT_EQ(iserror, c.error);
        EXPECT_EQ(readKey(irmNext), 20);
        EXPECT_EQ(readKey(irmNext), 30);
        ASSERT_EQ(isclose(other), 0);
        ASSERT_EQ(isclose(h), 0);
        ASSERT_EQ(iserase("T"), 0);
    }
}

// A rewrite of the record a handle stands on leaves its place in every order alone: the next
// read goes on from that place, and passes over the record's own new entry when it meets it
// there, so that the record is not met twice in a row. Further on it is met again, where its
// new key puts it.
TEST_F(ReadTest, RewritingTheCurrentRecordKeepsThePlaceOfTheScan) {
    KeyDesc names = makeKey(1 | 32, {{4, 4, iktChar | (' ' << 8)}});  // duplicates, blank is null
    struct Case {
        const char* what;
        KeyDesc* order;
        uint32_t at;                    // the record read last before the rewrite
        std::function<int()> rewrite;   // of that record
        int mode;
        const char* rest;               // keys read from there on to the end
    };
    auto rewcurr = [&](uint32_t key, const char* name) {
        return [=, this] { return isrewcurr(h, record(key, name).data()); };
    };
    const Case cases[] = {
        {"a primary key further on", &primary, 20, rewcurr(35, "bb"), irmNext, "30 35 40 50"},
        {"a primary key further back", &primary, 40, rewcurr(15, "ee"), irmNext, "50"},
        {"a primary key just after", &primary, 20, rewcurr(25, "bb"), irmNext, "30 40 50"},
        {"a primary key just before, stepping back", &primary, 20, rewcurr(15, "bb"), irmPrevious, "10"},
        {"a primary key just after, stepping back", &primary, 20, rewcurr(25, "bb"), irmPrevious, "10"},
        {"a primary key further back, stepping back", &primary, 40, rewcurr(15, "ee"), irmPrevious, "30 20 15 10"},
        {"the first primary key past the last", &primary, 10, rewcurr(60, "aa"), irmNext, "20 30 40 50 60"},
        {"the last primary key before the first", &primary, 50, rewcurr(5, "gg"), irmNext, ""},
        {"a name further on", &names, 20, rewcurr(20, "dd"), irmNext, "30 20 40 50"},
        {"a name further on, stepping back", &names, 20, rewcurr(20, "dd"), irmPrevious, "10"},
        {"a name just after", &names, 20, rewcurr(20, "bc"), irmNext, "30 40 50"},
        {"a duplicate of the next name", &names, 20, rewcurr(20, "cc"), irmNext, "30 20 40 50"},
        {"a name before the first", &names, 20, rewcurr(20, "a"), irmNext, "30 40 50"},
        {"a name by primary key", &names, 20, [&] { return isrewrite(h, record(20, "ff").data()); }, irmNext,
         "30 40 20 50"},
        {"a name by primary key, just after", &names, 20, [&] { return isrewrite(h, record(20, "bc").data()); },
         irmNext, "30 40 50"},
        {"out of the index", &names, 20, rewcurr(20, ""), irmNext, "30 40 50"},
        {"out of the index and back further on", &names, 20,
         [&] { return isrewcurr(h, record(20, "").data()) ? -1 : isrewcurr(h, record(20, "ff").data()); }, irmNext,
         "30 40 20 50"},
        {"out of the index and back just after", &names, 20,
         [&] { return isrewcurr(h, record(20, "").data()) ? -1 : isrewcurr(h, record(20, "bc").data()); }, irmNext,
         "30 40 50"},
    };
    const char* const seconds[] = {"aa", "bb", "cc", "ee", "gg"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h = isbuild("T", length, &primary, iomInOut);
        ASSERT_GE(h, 0);
        ASSERT_EQ(isaddindex(h, &names), 0);
        for (int i = 1; i <= 5; ++i) ASSERT_EQ(iswrite(h, record(10 * i, seconds[i - 1]).data()), 0);
        ASSERT_EQ(startKey(c.order, 0, 0, irmFirst), 0);
        long key = 0;
        while (key >= 0 && key != long(c.at)) key = readKey(irmNext);
        ASSERT_EQ(key, long(c.at));
        ASSERT_EQ(c.rewrite(), 0) << iserror;
        std::string rest;
        while ((key = readKey(c.mode)) > 0) rest += (rest.empty() ? "" : " ") + std::to_string(key);
        EXPECT_EQ(rest, c.rest);
        EXPECT_EQ(iserror, iseEndOfFile);
        ischeck::CheckResult checked = ischeck::CheckTable("T");
        EXPECT_TRUE(checked.clean()) << checked.report();
        ASSERT_EQ(isclose(h), 0);
        ASSERT_EQ(iserase("T"), 0);
    }
    // A key-only table's current entry keeps its place the same way, and stays the entry that
    // a further rewrite or a delete of the current one works on.
    KeyDesc key = makeKey(0, {{0, 4, iktInt4}});
    h = isbuild("K", 0, &key, iomInOut);
    ASSERT_GE(h, 0);
    for (uint32_t k : {10, 20, 30, 40}) {
        isrecord = static_cast<int32_t>(k);
        ASSERT_EQ(iswrite(h, record(k).data()), 0);
    }
    ASSERT_EQ(readKey(irmFirst), 10);
    ASSERT_EQ(readKey(irmNext), 20);
    ASSERT_EQ(isrewcurr(h, record(35).data()), 0) << iserror;
    ASSERT_EQ(isrewcurr(h, record(36).data()), 0) << iserror;
    EXPECT_EQ(readKey(irmNext), 30);
    EXPECT_EQ(readKey(irmNext), 36);
    ASSERT_EQ(isdelcurr(h), 0) << iserror;
    EXPECT_EQ(readKey(irmNext), 40);
    EXPECT_EQ(readKey(irmNext), -iseEndOfFile);
    EXPECT_EQ(readKey(irmFirst), 10);
    EXPECT_EQ(readKey(irmNext), 30);
    EXPECT_EQ(readKey(irmNext), 40);
}

TEST_F(ReadTest, LocksTakenAndTestedByReads) {
    table(5);
    int other = isopen("T", iomInOut);
    ASSERT_GE(other, 0);
    ASSERT_EQ(readAt(30, irmEqual | ilfLock), 30);
    // Another handle: a testing read and a locking read are refused, yet the record is read
    // and current; waiting against a handle of this process fails at once.
    char theirs[length];
    std::string probe = record(30);
    memcpy(theirs, probe.data(), length);
    memset(theirs + 8, 0, 8);
    EXPECT_EQ(isread(other, theirs, irmEqual | 0x200), -1);
    EXPECT_EQ(iserror, iseRecordLocked);
    EXPECT_EQ(keyOf(theirs), 30u);
    EXPECT_EQ(isread(other, theirs, irmCurrent | ilfLock), -1);
    EXPECT_EQ(iserror, iseRecordLocked);
    EXPECT_EQ(isread(other, theirs, irmCurrent | ilfLock | ilfWait), -1);
    EXPECT_EQ(iserror, iseRecordLocked);
    EXPECT_EQ(isrewrite(other, probe.data()), -1);
    EXPECT_EQ(iserror, iseRecordLocked);
    // A testing read by the holder keeps its lock.
    EXPECT_EQ(readAt(30, irmEqual | 0x200), 30);
    EXPECT_EQ(isread(other, theirs, irmCurrent | 0x200), -1);
    EXPECT_EQ(iserror, iseRecordLocked);
    // Lock flags on a table without data records are refused.
    KeyDesc key = makeKey(0, {{0, 4, iktInt4}});
    int keys = isbuild("K", 0, &key, iomInOut);
    ASSERT_GE(keys, 0);
    EXPECT_EQ(isread(keys, r, irmFirst | ilfLock), -1);
    EXPECT_EQ(iserror, iseBadArgument);
}

// A read that waited for another process's lock reads again once it has it: a record deleted
// meanwhile is not returned; the read goes on to what follows it.
TEST_F(ReadTest, AReadThatWaitedForALockSeesTheDeleteMadeMeanwhile) {
    table(5);
    for (bool keyed : {true, false}) {
        SCOPED_TRACE(keyed ? "key order" : "physical order");
        Barrier locked;
        Child holder([&] {
            int other = isopen("T", iomInOut);
            char mine[length];
            std::string probe = record(30);
            memcpy(mine, probe.data(), length);
            if (other < 0 || isread(other, mine, irmEqual | ilfLock) != 0) return 1;
            locked.signal();
            usleep(200 * 1000);
            return isdelcurr(other) == 0 ? 0 : 2;  // closing at exit releases the lock
        });
        ASSERT_TRUE(locked.await());
        ASSERT_EQ(isselectrec(h, keyed ? 1 : 0, 2), 0);  // on record 2, key 20
        EXPECT_EQ(readKey(irmCurrent), 20);
        EXPECT_EQ(readKey(irmNext | ilfLock | ilfWait), 40);
        EXPECT_EQ(holder.wait(), 0);
        EXPECT_EQ(read("T.dat")[2 * 17 + 16], '\0');
        ASSERT_EQ(isclose(h), 0);
        ASSERT_EQ(iserase("T"), 0);
        table(5);
    }
}

// Under automatic locking each read releases the handle's record locks and locks what it reads.
TEST_F(ReadTest, AutomaticLockingHoldsOnlyTheRecordReadLast) {
    table(6, iomInOut | iomAutoLock);
    int other = isopen("T", iomInOut);
    ASSERT_GE(other, 0);
    EXPECT_EQ(readAt(50, irmEqual), 50);
    EXPECT_EQ(readAt(60, irmEqual), 60);
    EXPECT_EQ(isrewrite(other, record(50, "odd ", "x").data()), 0);
    EXPECT_EQ(isrewrite(other, record(60, "even", "x").data()), -1);
    EXPECT_EQ(iserror, iseRecordLocked);
    ASSERT_EQ(issetmode(h, iomManualLock), 0);
    EXPECT_EQ(isrewrite(other, record(60, "even", "x").data()), 0);
}

TEST_F(ReadTest, AFilterPassesOverRecordsItRefuses) {
    table(6);
    auto evenOnly = [](int, char* record, int) { return static_cast<int>(keyOf(record) % 20 == 0); };
    ASSERT_EQ(issetfilter(h, evenOnly), 0);
    std::vector<long> got;
    for (int mode = irmFirst; isread(h, r, mode) == 0; mode = irmNext) got.push_back(keyOf(r));
    EXPECT_EQ(got, (std::vector<long>{20, 40, 60}));
    EXPECT_EQ(iserror, iseEndOfFile);
    EXPECT_EQ(readKey(irmLast), 60);
    EXPECT_EQ(readAt(30, irmGreaterEqual), 40);
    EXPECT_EQ(readAt(30, irmEqual), -iseNotFound);
    EXPECT_EQ(readKey(irmCurrent), -iseNotFound);  // current has no next mode
    ASSERT_EQ(issetfilter(h, nullptr), 0);
    EXPECT_EQ(readKey(irmNext), 40);
}

TEST_F(ReadTest, KeyOnlyTablesKeepTheCallersNumbers) {
    KeyDesc key = makeKey(0, {{2, 4, iktChar}});
    h = isbuild("K", 0, &key, iomInOut);
    ASSERT_GE(h, 0);
    for (int i : {3, 1, 2}) {
        char entry[8] = "..KEY";
        entry[5] = static_cast<char>('0' + i);
        isrecord = 100 + i;
        ASSERT_EQ(iswrite(h, entry), 0);
    }
    char out[8] = "xxxxxxx";
    ASSERT_EQ(isread(h, out, irmFirst), 0);
    EXPECT_EQ(std::string(out, 7), "xxKEY1x");
    EXPECT_EQ(isrecord, 101);
    ASSERT_EQ(isread(h, out, irmNext), 0);
    EXPECT_EQ(isrecord, 102);
    ASSERT_EQ(isdelcurr(h), 0);
    ASSERT_EQ(isread(h, out, irmNext), 0);
    EXPECT_EQ(std::string(out + 2, 4), "KEY3");
    EXPECT_EQ(isrecord, 103);
    // The leaf holds the keys with the caller's numbers.
    std::string leaf = read("K.idx").substr(2 * nodeSize, nodeSize);
    EXPECT_EQ(leaf.substr(0, 2 + 16), be16(18) + "KEY1" + be32(101) + "KEY3" + be32(103));
    // Rewriting the current entry replaces its key, under the number in isrecord.
    isrecord = 109;
    ASSERT_EQ(isrewcurr(h, const_cast<char*>("..KEY0")), 0) << iserror;
    leaf = read("K.idx").substr(2 * nodeSize, nodeSize);
    EXPECT_EQ(leaf.substr(0, 2 + 16), be16(18) + "KEY0" + be32(109) + "KEY1" + be32(101));
    // A key-only entry that is gone cannot be rewritten or deleted as the current one.
    ASSERT_EQ(isdelete(h, const_cast<char*>("..KEY0")), 0);
    EXPECT_EQ(isdelcurr(h), -1);
    EXPECT_EQ(iserror, iseNoCurrent);
    // Nor can the entry read before a search that found nothing: the current place is the
    // searched key's, where no entry stands.
    ASSERT_EQ(isread(h, out, irmFirst), 0);
    EXPECT_EQ(isread(h, const_cast<char*>("..KEY2"), irmEqual), -1);
    EXPECT_EQ(isdelcurr(h), -1);
    EXPECT_EQ(iserror, iseNoCurrent);
    EXPECT_EQ(isrewcurr(h, const_cast<char*>("..KEY5")), -1);
    EXPECT_EQ(iserror, iseNoCurrent);
    ASSERT_EQ(isread(h, out, irmFirst), 0);
    EXPECT_EQ(std::string(out + 2, 4), "KEY1");
    ischeck::CheckResult check = ischeck::CheckTable("K");
    EXPECT_TRUE(check.clean()) << check.report();
}

// An index entry out of step with the data file (a change cut short) is reported as damage:
// the record is never handed out under a key it does not carry, nor a deleted one as current.
TEST_F(ReadTest, AnEntryThatTheSlotDoesNotBearOutIsDamage) {
    table(4);
    iscloseall();
    std::string dat = read("T.dat");
    const size_t slot = length + 1;
    dat.replace(1 * slot + 4, 4, "oddx");  // record 2 ("even") now carries another second key
    dat[3 * slot + length] = 0;             // record 4 is marked deleted, its entries stay
    testsupport::writeFile("T.dat", dat);
    h = isopen("T", iomInOut);
    ASSERT_GE(h, 0);
    // By the primary key record 2 still is what its entry says; record 4 is not there.
    EXPECT_EQ(readAt(20, irmEqual), 20);
    EXPECT_EQ(readAt(40, irmEqual), -iseCorrupt);
    ASSERT_EQ(isstart(h, &second, 0, record(0, "even").data(), irmEqual), 0);
    EXPECT_EQ(readKey(irmCurrent), -iseCorrupt);
    // The handle goes on: a read that meets no damage succeeds.
    ASSERT_EQ(startKey(&primary, 0, 0, irmFirst), 0);
    EXPECT_EQ(readAt(30, irmEqual), 30);
}

}  // namespace
