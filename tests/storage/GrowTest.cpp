// Insertion and removal as the files show them: plain and appending splits, the root split that
// keeps its node number, compressed repeat entries, duplicate numbers, freed nodes, and the data
// free list, byte for byte, with the table checker after each case.

#include <random>

#include "tests/storage/StorageFixture.h"
#include "tools/ischeck/IsCheck.h"

using namespace st;

namespace {

class GrowTest : public StorageTest {
protected:
    std::string node(const std::string& base, uint32_t n) {
        return read(base + ".idx").substr((n - 1) * nodeSize, nodeSize);
    }
    void expectClean(const std::string& base = "T") {
        ischeck::CheckResult r = ischeck::CheckTable(base);
        EXPECT_TRUE(r.clean()) << r.report();
    }
    // A record of 16 bytes: an 8-byte key, then payload.
    static std::string record(const std::string& key, const std::string& rest = "") {
        std::string r(16, ' ');
        put(r, 0, key);
        put(r, 8, rest.substr(0, 8));
        return r;
    }
    static std::string key8(int i) {
        char text[16];
        snprintf(text, sizeof text, "K%07d", i);
        return text;
    }
    int build(int flags, int mode = iomInOut) {
        KeyDesc key = makeKey(flags, {{0, 8, iktChar}});
        int h = isbuild("T", 16, &key, mode);
        EXPECT_GE(h, 0) << iserror;
        return h;
    }
    uint16_t used(const std::string& n) { return static_cast<uint16_t>(ldint2(n.data())); }
};

// 84 entries of 12 bytes fill a leaf (2 + 84 x 12 = 1010); the 85th splits it. Inserted in the
// middle, the first half moves to a new node; appended, every entry moves and the old node keeps
// the new entry alone. Either way the root keeps node 3 and points at the new node (4) and at the
// old content under its new number (5), under the same separator.
TEST_F(GrowTest, TheEightyFifthEntrySplitsTheRootLeafAndTheRootKeepsItsNumber) {
    struct Case {
        const char* name;
        int eightyFifth;     // key number of the 85th record; the others are 0, 2, 4, ... 166
        int partnerEntries;  // entries of node 4
        int oldEntries;      // entries of node 5
        int separator;       // key of the root's two entries
    };
    const Case cases[] = {
        {"middle", 85, 42, 43, 82},
        {"append", 1000, 84, 1, 166},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int h = build(0);
        for (int i = 0; i < 84; ++i) ASSERT_EQ(iswrite(h, record(key8(2 * i)).data()), 0);
        std::string root = node("T", 3);
        EXPECT_EQ(used(root), 1010);
        ASSERT_EQ(iswrite(h, record(key8(c.eightyFifth)).data()), 0);
        root = node("T", 3);
        EXPECT_EQ(used(root), 2 + 2 * 12);
        EXPECT_EQ(root[nodeSize - 2], 1);  // level
        EXPECT_EQ(root.substr(2, 12), key8(c.separator) + be32(4));
        EXPECT_EQ(root.substr(14, 12), key8(c.separator) + be32(5));
        std::string partner = node("T", 4), old = node("T", 5);
        EXPECT_EQ(used(partner), 2 + 12 * c.partnerEntries);
        EXPECT_EQ(used(old), 2 + 12 * c.oldEntries);
        EXPECT_EQ(partner[nodeSize - 2], 0);
        EXPECT_EQ(partner.substr(2, 8), key8(0));
        EXPECT_EQ(read("T.idx").size(), 5u * nodeSize);
        EXPECT_EQ(node("T", 1).substr(37, 4), be32(5));  // last node
        expectClean();
        ASSERT_EQ(isclose(h), 0);
        ASSERT_EQ(iserase("T"), 0);
    }
}

// Appending in key order leaves every left node full: each split moves all entries left.
TEST_F(GrowTest, AscendingAppendsFillTheLeftNodes) {
    int h = build(0);
    for (int i = 0; i < 84 * 5; ++i) ASSERT_EQ(iswrite(h, record(key8(i)).data()), 0);
    ischeck::CheckResult r = ischeck::CheckTable("T");
    ASSERT_TRUE(r.clean()) << r.report();
    ASSERT_EQ(r.indexes.size(), 1u);
    EXPECT_EQ(r.indexes[0].levels, 2);
    // 420 = 5 x 84 keys: five full leaves under the root.
    EXPECT_EQ(r.indexes[0].leafEntries, 420u);
    EXPECT_EQ(r.indexes[0].nodes, 1u + 5u);
}

// Three equal keys in an index with duplicate and leading compression: one entry with its key,
// two repeat entries of duplicate number and pointer only; the pointer before a repeat carries
// bit 31. Removing the middle one keeps the run; removing the first makes the last whole again.
TEST_F(GrowTest, RepeatEntriesAcrossInsertAndDelete) {
    int h = build(1 | 2 | 4);
    for (const char* rest : {"one", "two", "three"})
        ASSERT_EQ(iswrite(h, record("ABCDEFGH", rest).data()), 0);
    const std::string full = std::string(1, '\0') + "ABCDEFGH";
    std::string leaf = node("T", 3);
    EXPECT_EQ(used(leaf), 2 + 9 + 8 + 8 + 8);
    EXPECT_EQ(leaf.substr(2, 25), full + be32(0) + be32(0x80000001) + be32(1) + be32(0x80000002));
    EXPECT_EQ(leaf.substr(27, 8), be32(2) + be32(3));
    expectClean();

    ASSERT_EQ(isdelrec(h, 2), 0) << iserror;
    leaf = node("T", 3);
    EXPECT_EQ(used(leaf), 2 + 9 + 8 + 8);
    EXPECT_EQ(leaf.substr(2, 25), full + be32(0) + be32(0x80000001) + be32(2) + be32(3));
    ASSERT_EQ(isdelrec(h, 1), 0);
    leaf = node("T", 3);
    EXPECT_EQ(used(leaf), 2 + 9 + 8);
    EXPECT_EQ(leaf.substr(2, 17), full + be32(2) + be32(3));
    // A fourth equal key written now follows the remaining one.
    ASSERT_EQ(iswrite(h, record("ABCDEFGH", "four").data()), 0);
    leaf = node("T", 3);
    EXPECT_EQ(leaf.substr(2, 25), full + be32(2) + be32(0x80000003) + be32(3) + be32(isrecord));
    expectClean();
}

// With duplicate compression alone an entry is 16 bytes and a repeat 8: a leaf takes 126 equal
// keys. Appending the 127th moves them all to the new node, and the root's two entries share
// the separator, the second as a repeat entry. Putting a smaller key in front splits at the
// first entry boundary past half, and the right node's first entry is whole again.
TEST_F(GrowTest, CompressedSplitsKeepRepeatEntriesWhole) {
    const std::string a = "AAAAAAAA", b = "BBBBBBBB";
    struct Case {
        const char* name;
        std::string run, last;  // 126 records of run, then one of last
        std::string separator;
        uint32_t separatorDup;
        std::string partner;    // the first bytes of node 4 after the split
        std::string old;        // the first bytes of node 5
        unsigned partnerUsed, oldUsed;
    };
    const Case cases[] = {
        {"append", a, a, a, 125, a + be32(0) + be32(0x80000001) + be32(1) + be32(0x80000002),
         a + be32(126) + be32(127), 2 + 16 + 125 * 8, 18},
        {"in front", b, a, b, 62, a + be32(0) + be32(127) + b + be32(0) + be32(0x80000001),
         b + be32(63) + be32(0x80000040) + be32(64) + be32(0x80000041), 2 + 16 + 16 + 62 * 8,
         2 + 16 + 62 * 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int h = build(1 | 2);
        for (int i = 0; i < 126; ++i) ASSERT_EQ(iswrite(h, record(c.run).data()), 0);
        EXPECT_EQ(used(node("T", 3)), 2 + 16 + 125 * 8);
        ASSERT_EQ(iswrite(h, record(c.last).data()), 0);
        std::string root = node("T", 3);
        EXPECT_EQ(root.substr(0, 26), be16(26) + c.separator + be32(c.separatorDup) +
                                          be32(0x80000004) + be32(c.separatorDup) + be32(5));
        EXPECT_EQ(root[nodeSize - 2], 1);
        std::string partner = node("T", 4), old = node("T", 5);
        EXPECT_EQ(used(partner), c.partnerUsed);
        EXPECT_EQ(used(old), c.oldUsed);
        EXPECT_EQ(partner.substr(2, c.partner.size()), c.partner);
        EXPECT_EQ(old.substr(2, c.old.size()), c.old);
        expectClean();
        // Everything reads back in order: the run in the order written.
        char r[16];
        int n = 0;
        for (int mode = irmFirst; isread(h, r, mode) == 0; mode = irmNext) ++n;
        EXPECT_EQ(n, 127);
        ASSERT_EQ(isclose(h), 0);
        ASSERT_EQ(iserase("T"), 0);
    }
}

// Leading and trailing compression of neighbours: "ABD" after "ABC" (blank padded to 8) keeps
// one byte; a key put in front of another makes that one compress against it.
TEST_F(GrowTest, CompressedNeighboursAreCompressedAgainAroundANewEntry) {
    int h = build(4 | 8);
    ASSERT_EQ(iswrite(h, record("ABC").data()), 0);
    ASSERT_EQ(iswrite(h, record("ABD").data()), 0);
    std::string leaf = node("T", 3);
    // "ABC": lead 0, trail 5, 3 bytes; "ABD": lead 2, trail 5, "D".
    EXPECT_EQ(leaf.substr(0, 2 + 9 + 7), be16(18) + std::string("\x00\x05" "ABC", 5) + be32(1) +
                                             std::string("\x02\x05" "D", 3) + be32(2));
    ASSERT_EQ(iswrite(h, record("AB").data()), 0);
    leaf = node("T", 3);
    EXPECT_EQ(leaf.substr(0, 2 + 8 + 7 + 7),
              be16(24) + std::string("\x00\x06" "AB", 4) + be32(3) + std::string("\x02\x05" "C", 3) +
                  be32(1) + std::string("\x02\x05" "D", 3) + be32(2));
    ASSERT_EQ(isdelrec(h, 3), 0);
    EXPECT_EQ(node("T", 3).substr(0, 18), be16(18) + std::string("\x00\x05" "ABC", 5) + be32(1) +
                                              std::string("\x02\x05" "D", 3) + be32(2));
    expectClean();
}

// Equal keys keep the order they were written in, with duplicate numbers 0, 1, 2; a fourth one
// written after the first was deleted gets 3.
TEST_F(GrowTest, DuplicateNumbersFollowTheOrderOfWriting) {
    int h = build(1);
    for (const char* rest : {"a", "b", "c"}) ASSERT_EQ(iswrite(h, record("SAME", rest).data()), 0);
    ASSERT_EQ(isdelrec(h, 1), 0);
    ASSERT_EQ(iswrite(h, record("SAME", "d").data()), 0);
    std::string leaf = node("T", 3);
    // Entries: key 8, dup 4, pointer 4; record 1's number came back for "d".
    EXPECT_EQ(leaf.substr(2 + 8, 8), be32(1) + be32(2));
    EXPECT_EQ(leaf.substr(2 + 16 + 8, 8), be32(2) + be32(3));
    EXPECT_EQ(leaf.substr(2 + 32 + 8, 8), be32(3) + be32(1));
    char r[16];
    std::string order;
    for (int mode = irmFirst; isread(h, r, mode) == 0; mode = irmNext) order += r[8];
    EXPECT_EQ(order, "bcd");
}

// Runs of equal keys in a tree of many levels, thinned by deletes: a key entered at the start of
// a leaf that is the first child of its parent takes its number from the neighbour further up,
// so numbers always ascend along a run. (This sequence ends a run exactly at such an edge.)
TEST_F(GrowTest, DuplicateNumbersAscendAcrossSubtreeEdges) {
    KeyDesc primary = makeKey(0, {{0, 4, iktInt4}});
    int h = isbuild("T", 120, &primary, iomInOut);
    ASSERT_GE(h, 0);
    KeyDesc wide = makeKey(1, {{4, 100, iktChar}});  // 108-byte entries: 9 to a node
    ASSERT_EQ(isaddindex(h, &wide), 0);
    std::mt19937 random(24);
    std::vector<uint32_t> live;
    std::vector<std::string> records;  // by primary key
    for (uint32_t i = 0; i <= 400; ++i) {
        if (random() % 3 == 0 && !live.empty()) {
            size_t j = random() % live.size();
            ASSERT_EQ(isdelete(h, records[live[j]].data()), 0);
            live.erase(live.begin() + static_cast<long>(j));
        } else {
            std::string r(120, ' ');
            put(r, 0, be32(i));
            put(r, 4, std::string(1, static_cast<char>('A' + random() % 3)));
            records.resize(i + 1);
            records[i] = r;
            ASSERT_EQ(iswrite(h, r.data()), 0) << iserror;
            live.push_back(i);
        }
        if (i % 50 == 0) {
            ischeck::CheckResult result = ischeck::CheckTable("T");
            ASSERT_TRUE(result.clean()) << "after " << i << "\n" << result.report();
        }
    }
    // Each run reads back in the order written.
    std::vector<std::string> want;
    for (char k : {'A', 'B', 'C'})
        for (uint32_t n : live)
            if (records[n][4] == k) want.push_back(records[n]);
    char r[120];
    ASSERT_EQ(isstart(h, &wide, 0, r, irmFirst), 0);
    std::vector<std::string> got;
    while (isread(h, r, irmNext) == 0) got.emplace_back(r, 120);
    EXPECT_TRUE(got == want);
}

// Removing every entry frees every node but the root, which becomes an empty leaf again; the
// freed nodes are handed out again before the file grows.
TEST_F(GrowTest, EmptiedTreesGiveTheirNodesBack) {
    int h = build(0);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(iswrite(h, record(key8(i)).data()), 0);
    const size_t size = read("T.idx").size();
    for (int n = 1; n <= 300; ++n) ASSERT_EQ(isdelrec(h, n), 0) << n;
    std::string root = node("T", 3);
    EXPECT_EQ(used(root), 2);
    EXPECT_EQ(root[nodeSize - 2], 0);
    ischeck::CheckResult r = ischeck::CheckTable("T");
    EXPECT_TRUE(r.clean()) << r.report();
    EXPECT_EQ(r.table.treeNodes, 1u);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(iswrite(h, record(key8(i)).data()), 0);
    // One node more: the data free list took it at the first delete, before any leaf was free.
    EXPECT_EQ(read("T.idx").size(), size + nodeSize);
    expectClean();
}

// 254 deleted records take two data free-list nodes (253 numbers, then 1); the next record gets
// the number deleted last, and taking it gives its list node to the index-node list, from which
// the next new node comes.
TEST_F(GrowTest, DataFreeListAcrossItsNodeBoundary) {
    KeyDesc none = makeKey(0, {});
    int h = isbuild("T", 16, &none, iomInOut);  // no index: no tree nodes in the way
    ASSERT_GE(h, 0);
    for (int i = 0; i < 260; ++i) ASSERT_EQ(iswrite(h, record(key8(i)).data()), 0);
    for (int n = 1; n <= 254; ++n) ASSERT_EQ(isdelrec(h, n), 0);
    std::string header = node("T", 1);
    EXPECT_EQ(header.substr(25, 4), be32(4));  // data list head: the second list node
    EXPECT_EQ(header.substr(33, 4), be32(260));
    EXPECT_EQ(header.substr(37, 4), be32(4));
    std::string first = node("T", 3), second = node("T", 4);
    EXPECT_EQ(first.substr(0, 6), be16(6 + 253 * 4) + be32(0));
    EXPECT_EQ(first.substr(6 + 252 * 4, 4), be32(253));
    EXPECT_EQ(first.substr(nodeSize - 4), std::string("\x00\xFF\x7F\x00", 4));
    EXPECT_EQ(second.substr(0, 10), be16(10) + be32(3) + be32(254));
    std::string dat = read("T.dat");
    EXPECT_EQ(dat[253 * 17 + 16], '\0');  // record 254's marker
    expectClean();

    ASSERT_EQ(iswrite(h, record("again").data()), 0);
    EXPECT_EQ(isrecord, 254);
    header = node("T", 1);
    EXPECT_EQ(header.substr(25, 4), be32(3));
    EXPECT_EQ(header.substr(29, 4), be32(4));  // the emptied list node heads the index list
    EXPECT_EQ(read("T.dat")[253 * 17 + 16], '\x0A');
    expectClean();
    KeyDesc key = makeKey(0, {{0, 8, iktChar}});
    ASSERT_EQ(isaddindex(h, &key), 0);
    EXPECT_EQ(key.part[8].type, 4);  // the new root: node 4 again
    expectClean();
}

// With reuse off a deleted number never comes back; switching reuse on again lists every
// deleted slot once more.
TEST_F(GrowTest, NoReuseHandsOutOnlyNewNumbers) {
    int h = build(0);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(iswrite(h, record(key8(i)).data()), 0);
    ASSERT_EQ(isdelrec(h, 2), 0);
    int other = isopen("T", iomInOut);
    ASSERT_EQ(isnoreuse(h, 1), 0);
    EXPECT_EQ(ldint2(node("T", 1).data() + nodeSize - 6), 2u);
    EXPECT_EQ(node("T", 1).substr(25, 4), be32(0));
    ASSERT_EQ(isdelrec(h, 4), 0);
    ASSERT_EQ(iswrite(h, record(key8(10)).data()), 0);
    EXPECT_EQ(isrecord, 6);
    expectClean();
    // A handle opened before the switch follows it, and its writes keep it.
    ASSERT_GE(other, 0);
    ASSERT_EQ(iswrite(other, record(key8(11)).data()), 0);
    EXPECT_EQ(isrecord, 7);
    EXPECT_EQ(ldint2(node("T", 1).data() + nodeSize - 6), 2u);
    ASSERT_EQ(isnoreuse(h, 0), 0);
    EXPECT_EQ(ldint2(node("T", 1).data() + nodeSize - 6), 0u);
    ASSERT_EQ(iswrite(h, record(key8(12)).data()), 0);
    EXPECT_EQ(isrecord, 2);
    ASSERT_EQ(iswrite(h, record(key8(13)).data()), 0);
    EXPECT_EQ(isrecord, 4);
    expectClean();
}

}  // namespace
