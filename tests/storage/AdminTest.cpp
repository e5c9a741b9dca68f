// Building and changing tables through the public functions: new indexes filled from the data
// file, removed indexes, clones, copies, clustering, renaming and erasing, and what the files
// hold when one of these fails half-way.

#include <cerrno>
#include <random>

#include "storage/issystem.h"
#include "tests/storage/StorageFixture.h"
#include "tools/ischeck/IsCheck.h"

using namespace st;

namespace {

constexpr int length = 120;

// Record: 0-3 primary key (big-endian integer), 4-103 a wide text (100 bytes: 9 entries to a
// node, so that a few thousand records make hundreds of nodes), 104-119 more text.
std::string record(uint32_t key, const std::string& wide = "", const std::string& tail = "") {
    std::string r(length, ' ');
    put(r, 0, be32(key));
    put(r, 4, wide.substr(0, 100));
    put(r, 104, tail.substr(0, 16));
    return r;
}

// Fails pwrite at one byte offset of the files whose names end as given.
struct WriteFault {
    int64_t offset = -1;
    int fd = -1;
    int hits = 0;
};
WriteFault writeFault;
ssize_t faultyPwrite(int fd, const void* b, size_t n, off_t o) {
    if (fd == writeFault.fd && o == writeFault.offset) {
        ++writeFault.hits;
        errno = EIO;
        return -1;
    }
    return ::pwrite(fd, b, n, o);
}

class AdminTest : public StorageTest {
protected:
    KeyDesc primary = makeKey(0, {{0, 4, iktInt4}});
    KeyDesc wide = makeKey(1, {{4, 100, iktChar}});
    KeyDesc tail = makeKey(0, {{104, 16, iktChar}});
    IsamSystem ops_ = isdefaultsystem();

    void TearDown() override {
        issetsystem(nullptr);
        StorageTest::TearDown();
    }
    void failWriteAt(int h, int kind, int64_t offset) {
        IsamFile* f = isFileOf(h);
        writeFault = WriteFault{};
        writeFault.fd = kind == ifkIndex ? f->indexFd : f->dataFd;
        writeFault.offset = offset;
        ops_.pwrite = faultyPwrite;
        issetsystem(&ops_);
    }
    void expectClean(const std::string& base) {
        ischeck::CheckResult r = ischeck::CheckTable(base);
        EXPECT_TRUE(r.clean()) << base << "\n" << r.report();
    }
    int table(const char* name, int records, int mode = iomInOut) {
        int h = isbuild(name, length, &primary, mode);
        EXPECT_GE(h, 0) << iserror;
        std::mt19937 random(3);
        for (int i = 0; i < records; ++i) {
            std::string text = "W" + std::to_string(random() % 100000);
            char tailText[17];
            snprintf(tailText, sizeof tailText, "T%06d", i);
            EXPECT_EQ(iswrite(h, record(static_cast<uint32_t>(i), text, tailText).data()), 0);
        }
        return h;
    }
    std::vector<uint32_t> keysInOrder(int h, KeyDesc* key) {
        std::vector<uint32_t> keys;
        char r[length];
        if (isstart(h, key, 0, r, irmFirst) != 0) return keys;
        while (isread(h, r, irmNext) == 0) keys.push_back(getBe32(std::string(r, 4), 0));
        return keys;
    }
};

TEST_F(AdminTest, ANewIndexTakesEveryLiveRecord) {
    int h = table("T", 4);
    ASSERT_EQ(isdelrec(h, 2), 0);
    ASSERT_EQ(isaddindex(h, &tail), 0);
    EXPECT_EQ(keysInOrder(h, &tail), (std::vector<uint32_t>{0, 2, 3}));
    ischeck::CheckResult r = ischeck::CheckTable("T");
    EXPECT_TRUE(r.clean()) << r.report();
    ASSERT_EQ(r.indexes.size(), 2u);
    EXPECT_EQ(r.indexes[1].leafEntries, 3u);
    EXPECT_EQ(read("T.idx").substr(8, 2), be16(2));  // dictionary entries
    // The same description again, or one without parts, is refused.
    EXPECT_EQ(isaddindex(h, &tail), -1);
    EXPECT_EQ(iserror, iseIndexExists);
    KeyDesc none = makeKey(0, {});
    EXPECT_EQ(isaddindex(h, &none), -1);
    EXPECT_EQ(iserror, iseBadPrimary);
    KeyDesc beyond = makeKey(0, {{110, 16, iktChar}});
    EXPECT_EQ(isaddindex(h, &beyond), -1);
    EXPECT_EQ(iserror, iseBadKey);
    // Up to fifteen indexes in all.
    for (int i = 2; i < 15; ++i) {
        KeyDesc more = makeKey(1, {{4 + i, 4, iktChar}});
        ASSERT_EQ(isaddindex(h, &more), 0) << i << " " << iserror;
    }
    KeyDesc sixteenth = makeKey(1, {{40, 4, iktChar}});
    EXPECT_EQ(isaddindex(h, &sixteenth), -1);
    EXPECT_EQ(iserror, iseBadKey);
    expectClean("T");
}

// Another handle of this process would go on with the old dictionary: refused while one is
// open. (Other processes are kept out by the exclusive open lock.)
TEST_F(AdminTest, IndexChangesWaitForTheTableToBeAlone) {
    int h = table("T", 3);
    int other = isopen("T", iomInOut);
    ASSERT_GE(other, 0);
    EXPECT_EQ(isaddindex(h, &tail), -1);
    EXPECT_EQ(iserror, iseFileLocked);
    ASSERT_EQ(isclose(other), 0);
    ASSERT_EQ(isaddindex(h, &tail), 0);
    other = isopen("T", iomInOut);
    EXPECT_EQ(isdelindex(h, &tail), -1);
    EXPECT_EQ(iserror, iseFileLocked);
    ASSERT_EQ(isclose(other), 0);
    Barrier opened, done;
    Child child([&] {
        int mine = isopen("T", iomInOut);
        opened.signal();
        done.await();
        return mine >= 0 ? 0 : 1;
    });
    ASSERT_TRUE(opened.await());
    EXPECT_EQ(isdelindex(h, &tail), -1);
    EXPECT_EQ(iserror, iseFileLocked);
    done.signal();
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(isdelindex(h, &tail), 0);
}

// A duplicate found while filling a new unique index: the index is gone again, and every node
// the filling wrote is counted and free, so that later writes hand out nothing twice.
TEST_F(AdminTest, AFillStoppedByADuplicateLeavesNoHalfIndex) {
    int h = table("T", 600);
    std::string twin = record(5000, "twin", "T000300");  // record 300's tail
    ASSERT_EQ(iswrite(h, twin.data()), 0);
    EXPECT_EQ(isaddindex(h, &wide), 0);  // duplicates allowed: fine
    KeyDesc unique = makeKey(0, {{104, 16, iktChar}});
    EXPECT_EQ(isaddindex(h, &unique), -1);
    EXPECT_EQ(iserror, iseDuplicate);
    ischeck::CheckResult r = ischeck::CheckTable("T");
    EXPECT_TRUE(r.clean()) << r.report();
    EXPECT_EQ(r.indexes.size(), 2u);
    EXPECT_GT(r.table.freeNodes, 0u);  // the filled part went back to the free list
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(iswrite(h, record(static_cast<uint32_t>(10000 + i), "more").data()), 0);
    expectClean("T");
    ASSERT_EQ(isclose(h), 0);
    h = isopen("T", iomInOut);
    ASSERT_GE(h, 0);
    EXPECT_EQ(keysInOrder(h, &unique).size(), 0u);
    EXPECT_EQ(iserror, iseBadKey);
}

TEST_F(AdminTest, RemovingAnIndexFreesItsNodesAndKeepsTheCurrentOne) {
    int h = table("T", 500);
    ASSERT_EQ(isaddindex(h, &wide), 0);
    ASSERT_EQ(isaddindex(h, &tail), 0);
    ischeck::CheckResult before = ischeck::CheckTable("T");
    ASSERT_TRUE(before.clean()) << before.report();
    ASSERT_EQ(isselect(h, 3, 0), 0);
    ASSERT_EQ(isdelindex(h, &wide), 0);
    int index = 0;
    int32_t n = 0;
    ASSERT_EQ(isposition(h, &index, &n), 0);
    EXPECT_EQ(index, 2);  // the tail index, now second
    char r[length];
    ASSERT_EQ(isread(h, r, irmFirst), 0);
    EXPECT_EQ(std::string(r + 104, 7), "T000000");
    ischeck::CheckResult after = ischeck::CheckTable("T");
    EXPECT_TRUE(after.clean()) << after.report();
    EXPECT_EQ(after.table.freeNodes + after.table.freeListNodes,
              before.table.freeNodes + before.table.freeListNodes + before.indexes[1].nodes);
    // The primary index may go while others remain; the next becomes index 0.
    ASSERT_EQ(isdelindex(h, &primary), 0);
    EXPECT_EQ(isdelindex(h, &tail), -1);
    EXPECT_EQ(iserror, iseBadPrimary);
    expectClean("T");
}

// The free-list node that fills while an index's nodes are freed is written with the rest of
// the operation: a failure before the end leaves no live node listed as free.
TEST_F(AdminTest, AFailedIndexRemovalListsNoLiveNode) {
    int h = table("T", 2500);
    ASSERT_EQ(isaddindex(h, &wide), 0);
    ischeck::CheckResult built = ischeck::CheckTable("T");
    ASSERT_GT(built.indexes[1].nodes, 300u);
    failWriteAt(h, ifkIndex, nodeSize);  // the dictionary node
    EXPECT_EQ(isdelindex(h, &wide), -1);
    EXPECT_EQ(iserror, EIO);
    issetsystem(nullptr);
    expectClean("T");
    EXPECT_EQ(keysInOrder(h, &wide).size(), 2500u);
    ASSERT_EQ(isdelindex(h, &wide), 0);
    expectClean("T");
}

// A copy stopped by a duplicate keeps what it copied, counted in the header.
TEST_F(AdminTest, ACopyStoppedHalfWayLeavesItsRecordsCounted) {
    int src = table("S", 300);
    KeyDesc text = makeKey(1, {{4, 100, iktChar}});
    int dest = isbuild("D", length, &primary, iomInOut);
    ASSERT_GE(dest, 0);
    // Record 150 of the source is already in the destination.
    ASSERT_EQ(iswrite(dest, record(150, "already").data()), 0);
    EXPECT_EQ(iscopy(dest, src, &primary), -1);
    EXPECT_EQ(iserror, iseDuplicate);
    expectClean("D");
    expectClean("S");
    EXPECT_EQ(keysInOrder(dest, &primary).size(), 151u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(iswrite(dest, record(static_cast<uint32_t>(1000 + i)).data()), 0);
    expectClean("D");
    // A whole copy in the order of another index.
    int all = isbuild("A", length, &primary, iomInOut);
    ASSERT_GE(all, 0);
    ASSERT_EQ(isaddindex(src, &text), 0);
    ASSERT_EQ(iscopy(all, src, &text), 0);
    EXPECT_EQ(keysInOrder(all, &primary).size(), 300u);
    expectClean("A");
    KeyDesc unknown = makeKey(0, {{8, 2, iktChar}});
    EXPECT_EQ(iscopy(all, src, &unknown), -1);
    EXPECT_EQ(iserror, iseBadKey);
}

// A table without primary key reads in physical order, and keeps doing so as indexes come and
// go; its clone has the same entries.
TEST_F(AdminTest, ATableWithoutPrimaryKeyStaysInPhysicalOrder) {
    KeyDesc none = makeKey(0, {});
    int h = isbuild("N", length, &none, iomInOut);
    ASSERT_GE(h, 0);
    for (uint32_t k : {3u, 1u, 2u}) ASSERT_EQ(iswrite(h, record(k).data()), 0);
    ASSERT_EQ(isaddindex(h, &primary), 0);
    char r[length];
    std::vector<uint32_t> keys;
    for (int m = irmFirst; isread(h, r, m) == 0; m = irmNext) keys.push_back(getBe32(std::string(r, 4), 0));
    EXPECT_EQ(keys, (std::vector<uint32_t>{3, 1, 2}));
    EXPECT_EQ(keysInOrder(h, &primary), (std::vector<uint32_t>{1, 2, 3}));
    int c = isclone(h, "C");
    ASSERT_GE(c, 0) << iserror;
    EXPECT_EQ(read("C.idx").substr(nodeSize, 6 + 7 + 12), read("N.idx").substr(nodeSize, 6 + 7 + 12));
    ASSERT_EQ(isselect(h, 0, 0), 0);
    ASSERT_EQ(isdelindex(h, &primary), 0);
    EXPECT_EQ(isread(h, r, irmFirst), 0);
    EXPECT_EQ(getBe32(std::string(r, 4), 0), 3u);
    expectClean("N");
    expectClean("C");
}

TEST_F(AdminTest, ClonesHaveTheLayoutAndNoRecords) {
    int h = table("T", 10);
    ASSERT_EQ(isaddindex(h, &tail), 0);
    int c = isclone(h, "C");
    ASSERT_GE(c, 0) << iserror;
    ischeck::CheckResult r = ischeck::CheckTable("C");
    EXPECT_TRUE(r.clean()) << r.report();
    EXPECT_EQ(r.indexes.size(), 2u);
    EXPECT_EQ(r.table.recordLength, length);
    EXPECT_EQ(r.table.lastRecord, 0u);
    // The same dictionary, roots included (3 for the primary key, 4 for the second index).
    EXPECT_EQ(read("C.idx").substr(nodeSize, nodeSize), read("T.idx").substr(nodeSize, nodeSize));
    // A clone onto an existing table fails and leaves that table alone.
    EXPECT_EQ(isclone(h, "T"), -1);
    EXPECT_EQ(iserror, EEXIST);
    expectClean("T");
}

TEST_F(AdminTest, ClusteringRewritesTheTableInKeyOrder) {
    int shared = table("T", 50);
    EXPECT_EQ(iscluster(shared, &tail), -1);
    EXPECT_EQ(iserror, iseNotExclusive);
    ASSERT_EQ(isclose(shared), 0);
    int h = isopen("T", iomInOut | iomExclusive);
    ASSERT_GE(h, 0);
    ASSERT_EQ(isaddindex(h, &wide), 0);
    ASSERT_EQ(isdelrec(h, 7), 0);
    int n = iscluster(h, &wide);
    ASSERT_GE(n, 0) << iserror;
    int mode = 0;
    EXPECT_EQ(isgetmode(n, &mode), 0);
    EXPECT_EQ(mode & iomExclusive, iomExclusive);
    if (n != h) {
        EXPECT_EQ(isgetmode(h, &mode), -1);
    }
    // The data file now holds the records in the order of the wide key, without the deleted one.
    std::vector<uint32_t> byWide = keysInOrder(n, &wide);
    ASSERT_EQ(byWide.size(), 49u);
    ASSERT_EQ(isselect(n, 0, 0), 0);
    char r[length];
    std::vector<uint32_t> physical;
    for (int m = irmFirst; isread(n, r, m) == 0; m = irmNext) physical.push_back(getBe32(std::string(r, 4), 0));
    EXPECT_EQ(physical, byWide);
    EXPECT_EQ(read("T.dat").size(), 49u * (length + 1));
    ASSERT_EQ(isclose(n), 0);
    expectClean("T");
    // No temporary or backup table stays behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.rfind("T.", 0) == 0 || (name.size() > 4 && name.substr(name.size() - 4) == ".lck")) << name;
    }
    int keys = isbuild("K", 0, &primary, iomInOut | iomExclusive);
    EXPECT_EQ(iscluster(keys, nullptr), -1);
    EXPECT_EQ(iserror, iseBadArgument);
}

// A cluster that fails while putting the new table in place leaves the old one under its name.
TEST_F(AdminTest, AFailedClusterKeepsTheTable) {
    int h = table("T", 20, iomInOut | iomExclusive);
    ops_.rename = [](const char* from, const char* to) {
        if (strstr(from, "ist") && strstr(to, "T.dat")) {
            errno = EACCES;
            return -1;
        }
        return ::rename(from, to);
    };
    issetsystem(&ops_);
    EXPECT_EQ(iscluster(h, &primary), -1);
    EXPECT_EQ(iserror, EACCES);
    issetsystem(nullptr);
    ASSERT_EQ(isclose(h), 0);
    expectClean("T");
    h = isopen("T", iomInOut);
    ASSERT_GE(h, 0);
    EXPECT_EQ(keysInOrder(h, &primary).size(), 20u);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.rfind("T.", 0) == 0 || (name.size() > 4 && name.substr(name.size() - 4) == ".lck")) << name;
    }
}

TEST_F(AdminTest, RenamingNeverReplacesATable) {
    int a = table("A", 3);
    int b = table("B", 5);
    ASSERT_EQ(isclose(a), 0);
    ASSERT_EQ(isclose(b), 0);
    const std::string before = read("B.idx");
    EXPECT_EQ(isrename("A", "B"), -1);
    EXPECT_EQ(iserror, EEXIST);
    EXPECT_EQ(isdetail, ifkIndex);
    EXPECT_EQ(read("B.idx"), before);
    ASSERT_EQ(isrename("A", "C"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "A.idx"));
    int c = isopen("C", iomInOut);
    ASSERT_GE(c, 0);
    EXPECT_EQ(keysInOrder(c, &primary).size(), 3u);
}

// A build that failed after making its index file leaves a table that can still be erased.
TEST_F(AdminTest, AHalfBuiltTableCanBeErased) {
    struct Case {
        const char* what;
        bool dataFileExists;
        int64_t failWriteAt;  // index-file offset whose write fails; -1 none
        int error, detail;
    };
    const Case cases[] = {
        {"data file in the way", true, -1, EEXIST, int{ifkData} + iccCreate},
        {"header write failed", false, 0, EIO, int{ifkIndex} + iccWrite},
        {"root write failed", false, 2 * nodeSize, EIO, int{ifkIndex} + iccWrite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.dataFileExists) dir_.write("T.dat", "stale");
        if (c.failWriteAt >= 0) {
            // Fails every write at that offset of any file: only the index file reaches it.
            writeFault = WriteFault{};
            writeFault.offset = c.failWriteAt;
            ops_.pwrite = [](int fd, const void* b, size_t n, off_t o) -> ssize_t {
                if (o == writeFault.offset && n == static_cast<size_t>(nodeSize)) {
                    errno = EIO;
                    return -1;
                }
                return ::pwrite(fd, b, n, o);
            };
            issetsystem(&ops_);
        }
        EXPECT_EQ(isbuild("T", length, &primary, iomInOut), -1);
        EXPECT_EQ(iserror, c.error);
        EXPECT_EQ(isdetail, c.detail);
        issetsystem(nullptr);
        EXPECT_TRUE(std::filesystem::exists(dir_.path() / "T.idx"));
        EXPECT_EQ(iserase("T"), 0) << iserror;
        EXPECT_FALSE(std::filesystem::exists(dir_.path() / "T.idx"));
        EXPECT_FALSE(std::filesystem::exists(dir_.path() / "T.dat"));
        int h = isbuild("T", length, &primary, iomInOut);
        ASSERT_GE(h, 0);
        ASSERT_EQ(isclose(h), 0);
        ASSERT_EQ(iserase("T"), 0);
    }
}

}  // namespace
