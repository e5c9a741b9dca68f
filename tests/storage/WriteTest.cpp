// Writing, rewriting and deleting through the public functions: the data slots byte for byte,
// refusals that leave both files as they were, null keys and exclusion masks, the rewrite and
// delete variants, lock checks and the unique-id counter.

#include <memory>

#include "tests/storage/StorageFixture.h"
#include "tools/ischeck/IsCheck.h"

using namespace st;

namespace {

constexpr int length = 12;

// Record: 0-3 primary key (big-endian integer), 4-7 a unique second key whose blank value is
// null (not indexed), 8-11 text.
std::string record(uint32_t key, const std::string& second, const std::string& text = "") {
    std::string r(length, ' ');
    put(r, 0, be32(key));
    put(r, 4, second.substr(0, 4));
    put(r, 8, text.substr(0, 4));
    return r;
}

class WriteTest : public StorageTest {
protected:
    KeyDesc primary = makeKey(0, {{0, 4, iktInt4}});
    KeyDesc second = makeKey(32, {{4, 4, iktChar | (' ' << 8)}});
    int h = -1;

    void table(int mode = iomInOut) {
        h = isbuild("T", length, &primary, mode);
        ASSERT_GE(h, 0) << iserror;
        ASSERT_EQ(isaddindex(h, &second), 0) << iserror;
    }
    std::string files() { return read("T.idx") + "|" + read("T.dat"); }
    void expectClean() {
        ischeck::CheckResult r = ischeck::CheckTable("T");
        EXPECT_TRUE(r.clean()) << r.report();
    }
    // Records in the order of index k (1-based), as "key:second" words.
    std::string order(int k) {
        char r[length];
        std::string out;
        if (isselect(h, k, 0) != 0) return "select failed";
        for (int mode = irmFirst; isread(h, r, mode) == 0; mode = irmNext)
            out += std::to_string(getBe32(std::string(r, 4), 0)) + ":" + std::string(r + 4, 4) + " ";
        return out;
    }
};

TEST_F(WriteTest, SlotsHoldTheRecordAndItsMarker) {
    table();
    ASSERT_EQ(iswrite(h, record(7, "ab  ", "one").data()), 0);
    EXPECT_EQ(isrecord, 1);
    ASSERT_EQ(iswrite(h, record(9, "cd  ", "two").data()), 0);
    EXPECT_EQ(isrecord, 2);
    EXPECT_EQ(read("T.dat"), record(7, "ab  ", "one") + "\x0A" + record(9, "cd  ", "two") + "\x0A");
    ASSERT_EQ(isdelete(h, record(7, "").data()), 0);
    std::string dat = read("T.dat");
    EXPECT_EQ(dat.substr(0, 13), record(7, "ab  ", "one") + std::string(1, '\0'));
    // The deleted number is the next one handed out.
    ASSERT_EQ(iswrite(h, record(8, "ef  ").data()), 0);
    EXPECT_EQ(isrecord, 1);
    expectClean();
}

// Every check that can refuse a call runs before the first write: both files stay byte for
// byte as they were.
TEST_F(WriteTest, RefusedCallsLeaveTheFilesUnchanged) {
    table();
    ASSERT_EQ(iswrite(h, record(1, "aa  ").data()), 0);
    ASSERT_EQ(iswrite(h, record(2, "bb  ").data()), 0);
    ASSERT_EQ(iswrite(h, record(3, "    ").data()), 0);
    ASSERT_EQ(isdelete(h, record(3, "").data()), 0);  // a free number waits on the list
    struct Case {
        const char* what;
        std::function<int()> call;
        int error;
    };
    const Case cases[] = {
        {"write, primary taken", [&] { return iswrite(h, record(1, "zz  ").data()); }, iseDuplicate},
        {"write, second taken", [&] { return iswrite(h, record(5, "bb  ").data()); }, iseDuplicate},
        {"rewrite, second taken", [&] { return isrewrite(h, record(1, "bb  ").data()); }, iseDuplicate},
        {"rewrite, no such key", [&] { return isrewrite(h, record(9, "cc  ").data()); }, iseNotFound},
        {"delete, no such key", [&] { return isdelete(h, record(9, "").data()); }, iseNotFound},
        {"rewrite by number, deleted", [&] { return isrewrec(h, 3, record(3, "cc  ").data()); }, iseNoCurrent},
        {"delete by number, out of range", [&] { return isdelrec(h, 4); }, iseNoCurrent},
        {"rewrite by number, other key taken", [&] { return isrewrec(h, 2, record(1, "xx  ").data()); }, iseDuplicate},
    };
    for (const Case& c : cases) {
        std::string before = files();
        EXPECT_EQ(c.call(), -1) << c.what;
        EXPECT_EQ(iserror, c.error) << c.what;
        EXPECT_EQ(files(), before) << c.what;
    }
    EXPECT_EQ(order(1), "1:aa   2:bb   ");
    EXPECT_EQ(order(2), "1:aa   2:bb   ");
    expectClean();
}

TEST_F(WriteTest, RewritesMoveKeysBetweenNullAndValue) {
    table();
    ASSERT_EQ(iswrite(h, record(1, "aa  ").data()), 0);
    ASSERT_EQ(iswrite(h, record(2, "    ").data()), 0);  // null: not in index 2
    EXPECT_EQ(order(2), "1:aa   ");
    struct Step {
        std::string rewrite;
        const char* second;  // index 2 afterwards
    };
    const Step steps[] = {
        {record(1, "    "), ""},
        {record(2, "bb  "), "2:bb   "},
        {record(1, "aa  "), "1:aa   2:bb   "},
        {record(2, "cc  "), "1:aa   2:cc   "},
        {record(2, "    "), "1:aa   "},
        {record(2, "aa  "), nullptr},  // refused: aa is taken
    };
    for (const Step& s : steps) {
        std::string before = files();
        int rc = isrewrite(h, const_cast<char*>(s.rewrite.data()));
        if (!s.second) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(iserror, iseDuplicate);
            EXPECT_EQ(files(), before);
            continue;
        }
        ASSERT_EQ(rc, 0) << iserror;
        EXPECT_EQ(order(2), s.second);
        expectClean();
    }
    // A rewrite that changes no key rewrites the slot alone.
    std::string idx = read("T.idx");
    ASSERT_EQ(isrewrite(h, record(1, "aa  ", "new").data()), 0);
    std::string after = read("T.idx");
    EXPECT_EQ(after.substr(nodeSize), idx.substr(nodeSize));  // only the header's counter moved
    EXPECT_EQ(read("T.dat").substr(0, 13), record(1, "aa  ", "new") + "\x0A");
}

TEST_F(WriteTest, ExclusionMasksKeepRecordsOutOfIndexes) {
    h = isbuild("T", length, &primary, iomInOut | iomMasks);
    ASSERT_GE(h, 0);
    KeyDesc text = makeKey(1, {{8, 4, iktChar}});
    ASSERT_EQ(isaddindex(h, &text), 0);
    ASSERT_EQ(issetmask(h, 2), 0);  // not in index 1
    ASSERT_EQ(iswrite(h, record(1, "aa  ", "t1").data()), 0);
    ASSERT_EQ(issetmask(h, 0), 0);
    ASSERT_EQ(iswrite(h, record(2, "bb  ", "t2").data()), 0);
    // Slots: record, marker, mask (big-endian).
    EXPECT_EQ(read("T.dat"), record(1, "aa  ", "t1") + "\x0A" + be32(2) + record(2, "bb  ", "t2") +
                                 "\x0A" + be32(0));
    EXPECT_EQ(order(1), "1:aa   2:bb   ");
    EXPECT_EQ(order(2), "2:bb   ");
    EXPECT_EQ(isgetmask(h), 0);
    // Reading a record takes its mask; rewriting with another mask moves its entries.
    ASSERT_EQ(isselect(h, 1, 0), 0);
    char r[length];
    ASSERT_EQ(isread(h, r, irmFirst), 0);
    EXPECT_EQ(isgetmask(h), 2);
    ASSERT_EQ(issetmask(h, 0), 0);
    ASSERT_EQ(isrewrite(h, r), 0);
    EXPECT_EQ(order(2), "1:aa   2:bb   ");
    ASSERT_EQ(issetmask(h, 1), 0);
    ASSERT_EQ(isrewrite(h, r), 0);
    EXPECT_EQ(order(1), "2:bb   ");
    ASSERT_EQ(isclose(h), 0);
    ischeck::CheckResult check = ischeck::CheckTable("T");
    EXPECT_TRUE(check.clean()) << check.report();
    // Whether slots carry masks is the table's: an open without the bit still reads them, one
    // with it on a table without masks does not invent them.
    h = isopen("T", iomInOut);
    ASSERT_GE(h, 0);
    int mode = 0;
    ASSERT_EQ(isgetmode(h, &mode), 0);
    EXPECT_EQ(mode & iomMasks, iomMasks);
    ASSERT_EQ(isclose(h), 0);
    KeyDesc key = makeKey(0, {{0, 4, iktInt4}});
    int plain = isbuild("P", length, &key, iomInOut);
    ASSERT_GE(plain, 0);
    ASSERT_EQ(isclose(plain), 0);
    plain = isopen("P", iomInOut | iomMasks);
    ASSERT_GE(plain, 0);
    ASSERT_EQ(iswrite(plain, record(1, "").data()), 0);
    EXPECT_EQ(read("P.dat").size(), 13u);
}

TEST_F(WriteTest, TheRewriteAndDeleteVariants) {
    table();
    for (uint32_t k = 1; k <= 4; ++k)
        ASSERT_EQ(iswrite(h, record(k, std::string(1, static_cast<char>('a' + k)) + "   ").data()), 0);
    char r[length];
    ASSERT_EQ(isselect(h, 1, 0), 0);
    ASSERT_EQ(isread(h, r, irmFirst), 0);
    // Rewrite the current record and step on; the step moves to record 2.
    ASSERT_EQ(isrewnext(h, record(1, "x   ").data()), 0);
    ASSERT_EQ(isread(h, r, irmCurrent), 0);
    EXPECT_EQ(getBe32(std::string(r, 4), 0), 2u);
    ASSERT_EQ(isrewcurr(h, record(2, "y   ").data()), 0);
    ASSERT_EQ(isrewrec(h, 3, record(3, "z   ").data()), 0);
    EXPECT_EQ(isrecord, 3);
    EXPECT_EQ(order(2), "4:e    1:x    2:y    3:z    ");
    // At the end, rewrite-next still rewrites, then reports the end.
    ASSERT_EQ(isselect(h, 1, 0), 0);
    ASSERT_EQ(isread(h, r, irmLast), 0);
    EXPECT_EQ(isrewnext(h, record(4, "w   ").data()), 0);
    EXPECT_EQ(order(2), "4:w    1:x    2:y    3:z    ");
    // isdelcurr refuses right after isstart at an end, and deletes the record read.
    ASSERT_EQ(isstart(h, &primary, 0, r, irmFirst), 0);
    EXPECT_EQ(isdelcurr(h), -1);
    EXPECT_EQ(iserror, iseNoCurrent);
    ASSERT_EQ(isread(h, r, irmNext), 0);
    ASSERT_EQ(isdelcurr(h), 0);
    EXPECT_EQ(order(1), "2:y    3:z    4:w    ");
    ASSERT_EQ(isdelrec(h, 3), 0);
    EXPECT_EQ(order(1), "2:y    4:w    ");
    expectClean();
    // Writing and positioning, writing and locking.
    ASSERT_EQ(isselect(h, 1, 0), 0);
    ASSERT_EQ(iswrcurr(h, record(9, "q   ").data()), 0);
    ASSERT_EQ(isread(h, r, irmCurrent), 0);
    EXPECT_EQ(getBe32(std::string(r, 4), 0), 9u);
    ASSERT_EQ(iswrlock(h, record(10, "s   ").data()), 0);
    int other = isopen("T", iomInOut);
    ASSERT_GE(other, 0);
    EXPECT_EQ(isdelete(other, record(10, "").data()), -1);
    EXPECT_EQ(iserror, iseRecordLocked);
    EXPECT_EQ(isdelete(other, record(9, "").data()), 0);
}

TEST_F(WriteTest, PrimaryKeyOperationsNeedAUniqueIndexZero) {
    KeyDesc dups = makeKey(1, {{0, 4, iktInt4}});
    h = isbuild("T", length, &dups, iomInOut);
    ASSERT_GE(h, 0);
    ASSERT_EQ(iswrite(h, record(1, "").data()), 0);
    EXPECT_EQ(isrewrite(h, record(1, "").data()), -1);
    EXPECT_EQ(iserror, iseNoPrimaryKey);
    EXPECT_EQ(isdelete(h, record(1, "").data()), -1);
    EXPECT_EQ(iserror, iseNoPrimaryKey);
    int input = isopen("T", iomInput);
    ASSERT_GE(input, 0);
    EXPECT_EQ(iswrite(input, record(2, "").data()), -1);
    EXPECT_EQ(iserror, iseBadArgument);
    EXPECT_EQ(isdetail, 0);
    KeyDesc key = makeKey(0, {{0, 4, iktInt4}});
    int keys = isbuild("K", 0, &key, iomInOut);
    ASSERT_GE(keys, 0);
    for (auto call : {+[](int k) { return iswrlock(k, const_cast<char*>("abcd")); },
                      +[](int k) { return iswrcurr(k, const_cast<char*>("abcd")); },
                      +[](int k) { return isrewrite(k, const_cast<char*>("abcd")); },
                      +[](int k) { return isdelrec(k, 1); }}) {
        EXPECT_EQ(call(keys), -1);
        EXPECT_EQ(iserror, iseBadArgument);
    }
}

TEST_F(WriteTest, TheLockCheckNeedsTheRecordsLock) {
    table();
    ASSERT_EQ(iswrite(h, record(1, "aa  ").data()), 0);
    ASSERT_EQ(islockcheck(h, 1), 0);
    EXPECT_EQ(isrewrite(h, record(1, "bb  ").data()), -1);
    EXPECT_EQ(iserror, iseNoCurrent);
    char r[length];
    std::string probe = record(1, "");
    memcpy(r, probe.data(), length);
    ASSERT_EQ(isread(h, r, irmEqual | ilfLock), 0);
    EXPECT_EQ(isrewrite(h, record(1, "bb  ").data()), 0);
    EXPECT_EQ(isdelete(h, record(1, "").data()), 0);
}

TEST_F(WriteTest, UniqueIdsWrapToOne) {
    table();
    int32_t id = 0;
    ASSERT_EQ(isuniqueid(h, &id), 0);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(read("T.idx").substr(45, 4), be32(2));
    ASSERT_EQ(issetunique(h, 2147483647), 0);
    ASSERT_EQ(isuniqueid(h, &id), 0);
    EXPECT_EQ(id, 2147483647);
    ASSERT_EQ(isuniqueid(h, &id), 0);
    EXPECT_EQ(id, 1);
}

// A failed write drops what it changed in memory: later writes find the files as they are and
// hand out no node or record twice.
TEST_F(WriteTest, AFailedWriteLeavesNothingBehindInMemory) {
    table();
    for (uint32_t k = 0; k < 200; ++k) {
        char second[5];
        snprintf(second, sizeof second, "%04u", k);
        ASSERT_EQ(iswrite(h, record(k, second).data()), 0);
        // Every fifth write collides in index 2 after index 1 took its key (and maybe split).
        if (k % 5 == 0) {
            EXPECT_EQ(iswrite(h, record(k + 1000, second).data()), -1);
            EXPECT_EQ(iserror, iseDuplicate);
        }
    }
    expectClean();
    EXPECT_EQ(read("T.dat").size(), 200u * 13u);
}

}  // namespace

// A call refused before its refresh still reads the header on its way out. When another handle
// or process changed the table meanwhile, the nodes this handle cached before that change are
// stale: they must go then, or the next change writes a stale node back and loses the other's
// record from the index.
TEST_F(WriteTest, ARefusedCallForgetsNodesCachedBeforeAnotherHandlesChange) {
    KeyDesc third = makeKey(1, {{8, 4, iktChar}});
    struct Case {
        const char* what;
        int error;
        std::function<int()> call;
    };
    const Case cases[] = {
        {"a new index while the table is open elsewhere", iseFileLocked, [&] { return isaddindex(h, &third); }},
        {"an index that exists already", iseIndexExists, [&] { return isaddindex(h, &second); }},
        {"a write without a record", iseBadArgument, [&] { return iswrite(h, nullptr); }},
    };
    for (bool otherProcess : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (otherProcess ? ", another process" : ", another handle"));
            table();
            for (uint32_t k : {10, 20, 30, 40, 50})
                ASSERT_EQ(iswrite(h, record(k, std::to_string(k) + "  ").data()), 0);
            // The other side writes 25 and keeps the table open until the refused call is over.
            int other = -1;
            Barrier written, release;
            std::unique_ptr<Child> child;
            if (otherProcess) {
                child = std::make_unique<Child>([&] {
                    int o = isopen("T", iomInOut);
                    if (o < 0 || iswrite(o, record(25, "25  ").data()) != 0) return 1;
                    written.signal();
                    release.await();
                    return isclose(o) == 0 ? 0 : 2;
                });
                ASSERT_TRUE(written.await());
            } else {
                other = isopen("T", iomInOut);
                ASSERT_GE(other, 0);
                ASSERT_EQ(iswrite(other, record(25, "25  ").data()), 0);
            }
            EXPECT_EQ(c.call(), -1);
            EXPECT_EQ(iserror, c.error);
            if (otherProcess) {
                release.signal();
                ASSERT_EQ(child->wait(), 0);
            } else {
                ASSERT_EQ(isclose(other), 0);
            }
            ASSERT_EQ(iswrite(h, record(27, "27  ").data()), 0) << iserror;
            expectClean();
            EXPECT_EQ(order(1), "10:10   20:20   25:25   27:27   30:30   40:40   50:50   ");
            ASSERT_EQ(isclose(h), 0);
            ASSERT_EQ(iserase("T"), 0);
        }
    }
}
