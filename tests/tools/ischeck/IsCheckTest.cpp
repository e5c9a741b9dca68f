// The table checker against tables laid out by hand: golden bytes of the formats, sound tables
// of every shape that must come out clean, and damaged copies that must each be caught.

#include "tests/support/IsamFixture.h"
#include "tests/support/TempDir.h"
#include "tools/ischeck/IsCheck.h"
#include "tools/ischeck/IsFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;
using ischeck::CheckTable;
using ischeck::CheckResult;

namespace {

std::string Big4(uint32_t v)
{
    std::string s(4, '\0');
    StoreBig4(reinterpret_cast<uint8_t*>(&s[0]), v);
    return s;
}

std::string Padded(const std::string& text, size_t n) { return (text + std::string(n, '\0')).substr(0, n); }

// A table with a unique primary key, a secondary key with duplicates and suppressed null keys,
// a compressed text index, masks, deleted records and spare nodes; 3 entries a node make
// trees of three levels out of 30 records.
//   record: 0-3 number (10 x n), 4-11 secondary (two 4-byte integers, null every 4th),
//           12-35 name (NUL-terminated), 36-39 filler
constexpr int kRichLength = 40;
FixtureTable RichTable()
{
    FixtureTable t;
    t.recordLength = kRichLength;
    t.masks = true;
    t.spareNodes = 3;
    // Each index gives its flags, its key parts as offset, length and type, and how many entries a
    // node takes. Flag 1 allows duplicates, 2 stores a repeated key once, 4 and 8 leave out shared
    // leading bytes and trailing fill, and 32 keeps null keys out.
    t.indexes.push_back({0, {{0, 4, 2}}, 3});
    t.indexes.push_back({1 | 32, {{4, 4, 2}, {8, 4, 2}}, 3});
    t.indexes.push_back({1 | 2 | 4 | 8 | 16, {{12, 24, 7}}, 3});
    static const char* names[] = {"ALPHA", "ALPHABET", "ALP", "BETA", "GAMMA"};
    for (uint32_t n = 1; n <= 30; ++n) {
        std::string r = Big4(10 * n);
        // The key is null for 1, 5, 9 and so on up to 29, eight records. Elsewhere the first
        // integer is 0, 1 or 2, so the secondary has long runs of duplicates.
        r += n % 4 == 1 ? std::string(8, '\0') : Big4(n % 3) + Big4(7);
        r += Padded(names[n % 5], 24);
        r += "fill";
        FixtureRecord rec{r};
        // This leaves 27 live records. Record 5 is also one of the null keys, so 7 live records
        // have a null secondary key.
        rec.deleted = n == 5 || n == 12 || n == 20;
        // Bit k of the mask keeps the record out of index k; 2 is bit 1, the secondary.
        rec.mask = n == 8 ? 2u : 0u;
        t.records.push_back(rec);
    }
    return t;
}

// Offset of entry i in a plain node with entries of e bytes.
int At(int i, int e) { return 2 + i * e; }

class IsCheck : public ::testing::Test {
protected:
    std::string base() const { return (dir_ / "T").string(); }
    CheckResult check(const BuiltTable& t)
    {
        t.write(base());
        return CheckTable(base());
    }
    TempDir dir_;
};

}  // namespace

TEST_F(IsCheck, FreshTableMatchesHandWrittenBytesAndIsClean)
{
    FixtureTable f;
    f.recordLength = 20;
    f.indexes.push_back({0, {{0, 4, 2}}, 4});
    BuiltTable t = BuildTable(f);

    // Three nodes of 1024 bytes: the header is node 1, the dictionary node 2 and the empty root
    // node 3. What is not set below must be zero, as the whole file is compared.
    std::string g(3072, '\0');
    // The bytes include zeros, so their number comes from sizeof, less the closing NUL. Offsets 8
    // and 9 hold the dictionary count 1, 11 the duplicate width 4, and 15 to 18 the first
    // dictionary node 2; the damage test changes these same places.
    const char head[] = "\xFE\x53\x02\x02\x04\x04\x03\xFF\x00\x01\x07\x04\x00\x00\x14\x00\x00\x00\x02";
    g.replace(0, sizeof head - 1, head, sizeof head - 1);
    g[40] = 3;   // last node
    g[44] = 1;   // change counter
    g[48] = 1;   // unique id
    g[54] = 8;
    g.replace(1020, 4, "zbqm");
    // The used count 0x12 = 18 is the 6-byte head plus one entry of 12 bytes: two for the entry's
    // length, four naming root node 3, one of flags and five for the key part, which reads length
    // 4, offset 0, type 2.
    const char dict[] = "\x00\x12\x00\x00\x00\x00\x00\x0C\x00\x00\x00\x03\x00\x00\x04\x00\x00\x02";
    g.replace(1024, sizeof dict - 1, dict, sizeof dict - 1);
    g[2045] = '\xFF';
    g[2046] = '\xFE';
    // A used count includes its own two bytes, so a node without entries has 2, not 0.
    g[2049] = 2;  // the empty root leaf
    EXPECT_EQ(t.idx, g);
    EXPECT_EQ(t.lck, std::string("\0\0\0\4", 4));

    CheckResult r = check(t);
    EXPECT_TRUE(r.clean()) << r.report();
    EXPECT_EQ(r.table.lastNode, 3u);
    EXPECT_EQ(r.table.dictEntries, 1);
    ASSERT_EQ(r.indexes.size(), 1u);
    EXPECT_EQ(r.indexes[0].root, 3u);
    EXPECT_EQ(r.indexes[0].levels, 1);
    EXPECT_EQ(r.indexes[0].leafEntries, 0u);
    EXPECT_EQ(r.table.lockCounter, 4);
}

TEST_F(IsCheck, CompressedEntriesMatchHandWrittenBytes)
{
    // In the first case ABC is stored with lead 0 and trail 5, and ABD as lead 2, trail 5 and the
    // one byte D: 2 + 9 + 7 = 18 bytes used. In the second KEYS is written once, followed by pairs
    // of duplicate number and record number; bit 31 of the record number says that another entry
    // of the same key follows, so 2 + 1 + 4 + 3 x 8 = 31. The literals are split so that a hex
    // escape does not swallow letters such as A to F.
    struct Case {
        const char* name;
        unsigned flags;
        std::vector<std::string> records;
        std::string leaf;  // used count and entries
        uint64_t repeats;
    } cases[] = {
        {"lead and trail counts", 4 | 8, {"ABC     ", "ABD     "},
         std::string("\x00\x12\x00\x05" "ABC" "\x00\x00\x00\x01" "\x02\x05" "D" "\x00\x00\x00\x02", 18), 0},
        {"repeat entries", 1 | 2 | 4, {"KEYS", "KEYS", "KEYS"},
         std::string("\x00\x1F\x00" "KEYS" "\x00\x00\x00\x00\x80\x00\x00\x01"
                     "\x00\x00\x00\x01\x80\x00\x00\x02" "\x00\x00\x00\x02\x00\x00\x00\x03", 31), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureTable f;
        f.recordLength = int(c.records[0].size());
        f.indexes.push_back({c.flags, {{0, f.recordLength, 0}}, 4});
        for (const std::string& r : c.records)
            f.records.push_back({r});
        BuiltTable t = BuildTable(f);
        // Two or three records fit in one node of 4 entries, so the root, node 3, is itself the
        // leaf.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(t.node(3)), c.leaf.size()), c.leaf);
        CheckResult r = check(t);
        EXPECT_TRUE(r.clean()) << r.report();
        ASSERT_EQ(r.indexes.size(), 1u);
        EXPECT_EQ(r.indexes[0].leafEntries, c.records.size());
        EXPECT_EQ(r.indexes[0].repeatEntries, c.repeats);
    }
}

TEST(IsFormat, KeysCompareByTheirPartsTypes)
{
    using ischeck::KeyInfo;
    // In the 8-byte integer part the 0x80 stands in the fifth byte, so it counts as large and not
    // as a sign. The doubles are 1.5 and -2 and the floats 2 and 1, stored low byte first.
    // Little-endian 00 01 00 00 is 256 and comes after 1. Zero and minus zero are equal as numbers
    // but differ in bytes, and the expected result is -1 whichever comes first.
    struct Case {
        const char* name;
        std::vector<ischeck::KeyPart> parts;
        std::string a, b;
        int sign;
        int length = -1;  // comparison length; -1: the key length
    } cases[] = {
        {"2-byte integer: -1 before 0", {{0, 2, 1}}, "\xFF\xFF", std::string("\0\0", 2), -1},
        {"characters: FF after 00", {{0, 2, 0}}, "\xFF\xFF", std::string("\0\0", 2), 1},
        {"integer part: only its first byte is signed", {{0, 8, 2}},
         std::string("\0\0\0\1\x80\0\0\0", 8), std::string("\0\0\0\1\0\0\0\0", 8), 1},
        {"descending part", {{0, 1, 0x80}}, "B", "A", -1},
        {"descending second part", {{0, 1, 0}, {1, 1, 0x80}}, "AB", "AC", 1},
        {"the first part decides first", {{0, 1, 0}, {1, 1, 0x80}}, "AB", "BA", -1},
        {"double", {{0, 8, 3}}, std::string("\0\0\0\0\0\0\xF8\x3F", 8), std::string("\0\0\0\0\0\0\0\xC0", 8), 1},
        {"double: 0 and -0 differ in bytes only", {{0, 8, 3}}, std::string(8, '\0'),
         std::string("\0\0\0\0\0\0\0\x80", 8), -1},
        {"double: the same the other way", {{0, 8, 3}}, std::string("\0\0\0\0\0\0\0\x80", 8), std::string(8, '\0'),
         -1},
        {"float", {{0, 4, 4}}, std::string("\0\0\0\x40", 4), std::string("\0\0\x80\x3F", 4), 1},
        {"little-endian 2-byte integer", {{0, 2, 5}}, "\xFF\xFF", std::string("\1\0", 2), -1},
        {"little-endian 4-byte integer", {{0, 4, 6}}, std::string("\0\1\0\0", 4), std::string("\1\0\0\0", 4), 1},
        {"string", {{0, 3, 7}}, std::string("AB\0", 3), "AB ", -1},
        {"equal in the compared length", {{0, 3, 0}}, "ABX", "ABY", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyInfo k;
        k.parts = c.parts;
        int length = c.length < 0 ? k.keyLength() : c.length;
        int r = ischeck::CompareKeys(k, reinterpret_cast<const uint8_t*>(c.a.data()),
                                     reinterpret_cast<const uint8_t*>(c.b.data()), length);
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
}

TEST_F(IsCheck, SoundTablesOfEveryShapeAreClean)
{
    struct Case {
        const char* name;
        std::function<FixtureTable()> make;
    } cases[] = {
        {"rich table", RichTable},
        {"keys only", [] {
             FixtureTable t;
             t.indexes.push_back({0, {{0, 6, 0}}, 5});
             for (int i = 0; i < 50; ++i)
                 t.keys.push_back("K" + std::to_string(10000 + i * 7).substr(0, 5));
             std::sort(t.keys.begin(), t.keys.end());
             t.spareNodes = 1;
             return t;
         }},
        {"no primary key, numbers not reused", [] {
             // Erasing the first index moves the secondary and the text index to places 0 and 1.
             // When numbers are not reused, no free-record list may stay, which the damage test
             // checks from the other side.
             FixtureTable t = RichTable();
             t.noPrimaryKey = true;
             t.noReuse = true;
             t.masks = false;
             t.indexes.erase(t.indexes.begin());
             return t;
         }},
        {"slots built for variable length", [] {
             FixtureTable t = RichTable();
             t.maxLength = 200;
             return t;
         }},
        {"free lists of full nodes", [] {
             FixtureTable t = RichTable();
             t.records.clear();
             for (uint32_t n = 1; n <= 600; ++n) {
                 FixtureRecord r{Big4(n) + Big4(n % 7) + Big4(1) + Padded("N" + std::to_string(n % 50), 24) + "fill"};
                 // Half of 600 gives 300 free record numbers, more than the 253 that one list node
                 // holds, so the data list runs over two nodes.
                 r.deleted = n % 2 == 0;
                 t.records.push_back(r);
             }
             // A free-list node holds up to 253 numbers: 6 + 253 x 4 = 1018 bytes stay clear of
             // the mark at offset 1021, while 254 numbers would cover it. List nodes are
             // themselves spare nodes, so 254 spare nodes make one full list node and the 253 it
             // names. This gives two full list nodes and a third that names 9.
             t.spareNodes = 254 + 254 + 10;
             return t;
         }},
        {"keys of 128 blanks", [] {
             FixtureTable t;
             t.recordLength = 132;
             // The empty text is 128 blanks, so the whole key is trail, and 128 is one more than a
             // signed byte can hold. The checker must read the count as unsigned.
             t.indexes.push_back({2 | 4 | 8, {{4, 128, 7}}, 4});
             for (std::string text : {std::string(), std::string("A"), std::string("AB"), std::string(" B")}) {
                 std::string r = Big4(uint32_t(t.records.size()));
                 r += (text + std::string(128, ' ')).substr(0, 128);
                 t.records.push_back({r});
             }
             return t;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckResult r = check(BuildTable(c.make()));
        EXPECT_TRUE(r.clean()) << r.report();
    }
}

TEST_F(IsCheck, SummaryOfARichTable)
{
    CheckResult r = check(BuildTable(RichTable()));
    ASSERT_TRUE(r.clean()) << r.report();
    EXPECT_EQ(r.table.liveRecords, 27u);
    EXPECT_EQ(r.table.deletedRecords, 3u);
    EXPECT_EQ(r.table.freeRecords, 3u);
    EXPECT_EQ(r.table.freeNodes, 2u);
    EXPECT_EQ(r.table.freeListNodes, 2u);  // the index list's head and one data list node
    EXPECT_EQ(r.table.dictNodes, 1u);
    // The record, one marker byte and four bytes of mask make 45.
    EXPECT_EQ(r.table.slotLength, kRichLength + 1 + 4);
    ASSERT_EQ(r.indexes.size(), 3u);
    EXPECT_EQ(r.indexes[0].leafEntries, 27u);
    EXPECT_EQ(r.indexes[0].levels, 3);  // 27 entries, 3 a node: 9 leaves, 3 branches, the root
    // Null keys (every 4th record) and record 8's mask keep entries out of the secondary.
    EXPECT_EQ(r.indexes[1].leafEntries, 27u - 7u - 1u);
    EXPECT_EQ(r.indexes[2].leafEntries, 27u);
    EXPECT_GT(r.indexes[2].repeatEntries, 0u);
    EXPECT_GT(r.indexes[2].trailBytes, 0u);
    EXPECT_EQ(r.table.treeNodes, r.indexes[0].nodes + r.indexes[1].nodes + r.indexes[2].nodes);
    // Each node has one owner: the 1 is the header, and the rest are dictionary, trees, list nodes
    // and the free nodes they name. As nodes count from 1, the sum is the last node number.
    EXPECT_EQ(r.table.lastNode, 1 + r.table.dictNodes + r.table.treeNodes + r.table.freeListNodes + r.table.freeNodes);
}

TEST_F(IsCheck, DamageIsCaughtWithTheRightFinding)
{
    const int N = 1024;
    // Each case damages the rich table and names the node (or record) the finding must name;
    // 0 where any place will do.
    struct Case {
        const char* name;
        ischeck::FindingKind kind;
        std::function<uint32_t(BuiltTable&)> damage;
    };
    // Gives the node number of leaf i, counted from 0 on the left, in index k; levels[0] are the
    // leaves and levels[1] the branches above them.
    auto leaf = [](BuiltTable& t, int k, int i) { return t.trees[size_t(k)].levels[0][size_t(i)]; };
    auto branch = [](BuiltTable& t, int k, int i) { return t.trees[size_t(k)].levels[1][size_t(i)]; };
    auto dict = [](BuiltTable& t) { return t.node(t.dictNode); };
    auto used = [](uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; };
    const Case cases[] = {
        {"trailer magic", ischeck::fkHeaderConstant, [](BuiltTable& t) { t.node(1)[N - 1] = 'x'; return 1u; }},
        {"reserved header byte", ischeck::fkHeaderConstant, [](BuiltTable& t) { t.node(1)[20] = 1; return 1u; }},
        {"duplicate width", ischeck::fkHeaderField, [](BuiltTable& t) { t.node(1)[11] = 2; return 1u; }},
        {"last node beyond the file", ischeck::fkHeaderCounter,
         [](BuiltTable& t) { StoreBig4(t.node(1) + 37, LoadBig4At(t.node(1) + 37) + 5); return 1u; }},
        {"first dictionary node out of range", ischeck::fkHeaderCounter,
         [](BuiltTable& t) { StoreBig4(t.node(1) + 15, 999); return 1u; }},
        {"dictionary count", ischeck::fkDictEntry, [](BuiltTable& t) { StoreBig2(t.node(1) + 8, 7); return 1u; }},
        {"dictionary entry length", ischeck::fkDictEntry,
         [&](BuiltTable& t) { StoreBig2(dict(t) + 6, 8); return t.dictNode; }},
        {"key part type", ischeck::fkDictKey, [&](BuiltTable& t) { dict(t)[6 + 7 + 4] = 9; return t.dictNode; }},
        {"dictionary chain loops", ischeck::fkDictChain,
         [&](BuiltTable& t) { StoreBig4(dict(t) + 2, t.dictNode); return t.dictNode; }},
        {"keys swapped in a leaf", ischeck::fkKeyOrder, [&](BuiltTable& t) {
             // An entry is a 4-byte key and a 4-byte record number. The keys 10, 20, 30 become 20,
             // 10, 30 with their record numbers moved along, so the order alone is broken.
             uint8_t* p = t.node(leaf(t, 0, 0));
             uint8_t tmp[8];
             std::memcpy(tmp, p + At(0, 8), 8);
             std::memcpy(p + At(0, 8), p + At(1, 8), 8);
             std::memcpy(p + At(1, 8), tmp, 8);
             return leaf(t, 0, 0);
         }},
        {"equal keys in a unique index", ischeck::fkDuplicateKey, [&](BuiltTable& t) {
             uint8_t* p = t.node(leaf(t, 0, 0));
             // Copies just the 4 key bytes, so the two entries still name different records: the
             // keys are now 10, 10, 30.
             std::memcpy(p + At(1, 8), p + At(0, 8), 4);
             return leaf(t, 0, 0);
         }},
        {"separator below its child's keys", ischeck::fkSeparator, [&](BuiltTable& t) {
             t.node(branch(t, 0, 0))[At(0, 8) + 3] -= 5;  // 30 becomes 25; the leaf holds 30
             return leaf(t, 0, 0);
         }},
        {"used count between entries", ischeck::fkNodeUsed, [&](BuiltTable& t) {
             uint8_t* p = t.node(leaf(t, 0, 0));
             // Three entries use 2 + 3 x 8 = 26 bytes; 23 falls inside the third.
             StoreBig2(p, used(p) - 3);
             return leaf(t, 0, 0);
         }},
        {"trail count beyond the key", ischeck::fkCompression,
         [&](BuiltTable& t) { t.node(leaf(t, 2, 0))[3] = 30; return leaf(t, 2, 0); }},
        {"lead count in a node's first entry", ischeck::fkCompression,
         [&](BuiltTable& t) { t.node(leaf(t, 2, 1))[2] = 1; return leaf(t, 2, 1); }},
        {"leaf with a branch's level", ischeck::fkNodeLevel,
         [&](BuiltTable& t) { t.node(leaf(t, 0, 0))[N - 2] = 1; return leaf(t, 0, 0); }},
        {"tree node with free-list marks", ischeck::fkNodeMarks,
         [&](BuiltTable& t) { t.node(leaf(t, 0, 0))[N - 3] = 0xFF; return leaf(t, 0, 0); }},
        {"child named twice", ischeck::fkCrossLink, [&](BuiltTable& t) {
             uint8_t* p = t.node(branch(t, 0, 0));
             // A branch entry is a key and then a child number. Both entries now name the first
             // leaf, and the second leaf has no parent.
             std::memcpy(p + At(1, 8) + 4, p + At(0, 8) + 4, 4);
             return leaf(t, 0, 0);
         }},
        {"free node that is a tree node", ischeck::fkCrossLink, [&](BuiltTable& t) {
             // A list node has its used count at 0, the next list node at 2 and its numbers from
             // 6; the first number now names a leaf of the secondary.
             StoreBig4(t.node(t.indexFreeHead) + 6, leaf(t, 1, 2));
             return leaf(t, 1, 2);
         }},
        {"free node dropped from its list", ischeck::fkNodeLeak, [&](BuiltTable& t) {
             uint8_t* p = t.node(t.indexFreeHead);
             StoreBig2(p, used(p) - 4);
             // After the cut, the used count points at the number just dropped, which is the
             // leaked node.
             return LoadBig4At(p + used(p));
         }},
        {"node past every owner", ischeck::fkNodeLeak, [](BuiltTable& t) {
             // The file and the header's last node grow together, so the new node is in range and
             // just lacks an owner.
             uint32_t last = LoadBig4At(t.node(1) + 37) + 1;
             t.idx.append(size_t(N), '\0');
             StoreBig4(t.node(1) + 37, last);
             return last;
         }},
        {"branch names node 0", ischeck::fkNodeNumber,
         [&](BuiltTable& t) { StoreBig4(t.node(branch(t, 0, 0)) + At(0, 8) + 4, 0); return 0u; }},
        {"empty leaf in the tree", ischeck::fkEmptyNode,
         [&](BuiltTable& t) { StoreBig2(t.node(leaf(t, 0, 1)), 2); return leaf(t, 0, 1); }},
        {"pointer with bit 31 in a plain index", ischeck::fkPointerBit,
         [&](BuiltTable& t) { t.node(leaf(t, 0, 0))[At(0, 8) + 4] |= 0x80; return leaf(t, 0, 0); }},
        {"entry names a deleted record", ischeck::fkEntryRecord,
         [&](BuiltTable& t) { StoreBig4(t.node(leaf(t, 0, 0)) + At(0, 8) + 4, 5); return leaf(t, 0, 0); }},
        {"entry names a record past the last", ischeck::fkEntryRecord,
         [&](BuiltTable& t) { StoreBig4(t.node(leaf(t, 0, 0)) + At(0, 8) + 4, 31); return leaf(t, 0, 0); }},
        {"masked record in its index", ischeck::fkEntryRecord, [](BuiltTable& t) {
             StoreBig4(t.slot(2) + kRichLength + 1, 2);  // record 2 is in index 1
             return 0u;
         }},
        {"record's key made null", ischeck::fkEntryRecord,
         [](BuiltTable& t) { std::memset(t.slot(2) + 4, 0, 8); return 0u; }},
        {"record's key changed", ischeck::fkEntryKey, [](BuiltTable& t) { t.slot(2)[11] = 9; return 0u; }},
        {"entry removed from a leaf", ischeck::fkMissingEntry, [&](BuiltTable& t) {
             uint8_t* p = t.node(leaf(t, 0, 0));
             // Drops the last entry, which names record 3; the record is live but the index no
             // longer leads to it.
             StoreBig2(p, used(p) - 8);
             return 0u;
         }},
        {"record entered twice", ischeck::fkRepeatedEntry, [&](BuiltTable& t) {
             // The second entry of the leaf names the first's record (the key stays in order).
             uint8_t* p = t.node(leaf(t, 0, 0));
             std::memcpy(p + At(1, 8) + 4, p + At(0, 8) + 4, 4);
             return leaf(t, 0, 0);
         }},
        {"duplicate numbers out of order", ischeck::fkDupOrder, [&](BuiltTable& t) {
             // The secondary's first leaf holds three entries of one key, numbered 0, 1, 2.
             uint8_t* p = t.node(leaf(t, 1, 0));
             // A secondary entry is 16 bytes: 8 of key, 4 of duplicate number and 4 of record
             // number. The duplicate numbers 0, 1, 2 become 0, 0, 2.
             StoreBig4(p + At(1, 16) + 8, 0);
             return leaf(t, 1, 0);
         }},
        {"live record listed as free", ischeck::fkFreeNumber,
         [](BuiltTable& t) { StoreBig4(t.node(t.dataFreeNodes.back()) + 6, 3); return t.dataFreeNodes.back(); }},
        {"free record number out of range", ischeck::fkFreeNumber,
         [](BuiltTable& t) { StoreBig4(t.node(t.dataFreeNodes.back()) + 6, 77); return t.dataFreeNodes.back(); }},
        {"deleted record not on the free list", ischeck::fkRecordLeak, [&](BuiltTable& t) {
             uint8_t* p = t.node(t.dataFreeNodes.back());
             StoreBig2(p, used(p) - 4);
             return 0u;
         }},
        {"free list kept while numbers are not reused", ischeck::fkFreeList,
         [](BuiltTable& t) { t.node(1)[N - 5] |= 2; return t.dataFreeNodes.back(); }},
        {"free-list node holding 254 numbers", ischeck::fkFreeList, [](BuiltTable& t) {
             StoreBig2(t.node(t.indexFreeHead), 6 + 254 * 4);
             return t.indexFreeHead;
         }},
        {"free-list chain loops", ischeck::fkCrossLink, [](BuiltTable& t) {
             StoreBig4(t.node(t.indexFreeHead) + 2, t.indexFreeHead);
             return t.indexFreeHead;
         }},
        {"free-list node marks", ischeck::fkNodeMarks,
         [](BuiltTable& t) { t.node(t.indexFreeHead)[N - 2] = 0; return t.indexFreeHead; }},
        {"slot marker", ischeck::fkSlotMarker, [](BuiltTable& t) { t.slot(1)[kRichLength] = 0x55; return 0u; }},
        {"data file cut short", ischeck::fkDataSize,
         [](BuiltTable& t) { t.dat.resize(t.dat.size() - size_t(t.slotLength)); return 0u; }},
        {"lock file of 3 bytes", ischeck::fkLockFile, [](BuiltTable& t) { t.lck = "abc"; return 0u; }},
        {"lock counter below 4", ischeck::fkLockFile, [](BuiltTable& t) { t.lck = Big4(2); return 0u; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuiltTable t = BuildTable(RichTable());
        uint32_t node = c.damage(t);
        CheckResult r = check(t);
        ASSERT_TRUE(r.has(c.kind)) << "expected " << ischeck::FindingName(c.kind) << "\n" << r.report();
        if (node != 0) {
            bool named = false;
            for (const ischeck::Finding& f : r.findings)
                named |= f.kind == c.kind && f.node == node;
            EXPECT_TRUE(named) << "no " << ischeck::FindingName(c.kind) << " names node " << node << "\n" << r.report();
        }
        // A table stays sound when leaks are all that is found. So a leak case must bring no
        // graver finding with it, and any other kind must make the table unsound.
        EXPECT_EQ(r.sound(), ischeck::IsLeak(c.kind)) << r.report();
    }
}

TEST_F(IsCheck, RecordFindingsNameTheRecord)
{
    BuiltTable t = BuildTable(RichTable());
    // Byte 11 is the low byte of the second key integer, so 7 becomes 9 in the record while the
    // index entry keeps 7.
    t.slot(2)[11] = 9;  // record 2's secondary key
    t.slot(7)[kRichLength] = 0x55;
    CheckResult r = check(t);
    ASSERT_EQ(r.count(ischeck::fkEntryKey), 1u) << r.report();
    for (const ischeck::Finding& f : r.findings) {
        if (f.kind == ischeck::fkEntryKey) {
            EXPECT_EQ(f.record, 2u);
            EXPECT_EQ(f.index, 1);
        }
        if (f.kind == ischeck::fkSlotMarker) {
            EXPECT_EQ(f.record, 7u);
        }
    }
}

TEST_F(IsCheck, LinkFileRedirectsEveryFile)
{
    BuiltTable t = BuildTable(RichTable());
    // The table's files exist as U alone; T has a link and no files of its own, so a clean result
    // shows that the link was followed.
    t.write((dir_ / "U").string());
    for (const char* line : {"U\n", "U\r\n", "U"}) {
        SCOPED_TRACE(line);
        dir_.write("T.lnk", (dir_ / "").string() + line);
        CheckResult r = CheckTable(base());
        EXPECT_TRUE(r.clean()) << r.report();
        EXPECT_EQ(r.table.resolved, (dir_ / "U").string());
        EXPECT_EQ(r.table.liveRecords, 27u);
    }
    dir_.write("T.lnk", std::string(300, 'x') + "\n");
    EXPECT_TRUE(CheckTable(base()).has(ischeck::fkLinkName));
    std::remove((dir_ / "T.lnk").c_str());
    EXPECT_TRUE(CheckTable(base()).has(ischeck::fkMissingFile));
}

TEST_F(IsCheck, WaitsForWritersAndSaysWhoHoldsTheLocks)
{
    check(BuildTable(RichTable()));
    int fd = ::open((base() + ".lck").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Locks of this kind belong to the open file description and not to the process. Ordinary
    // fcntl locks taken here would not stand in the way of the checker, which runs in the same
    // process. The structure must be zeroed, as l_pid has to be 0 for them.
    auto lock = [&](off_t start, off_t length) {
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = start;
        fl.l_len = length;
        return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
    };
    ASSERT_TRUE(lock(5, 1));  // a handle's shared open byte
    CheckResult r = CheckTable(base());
    EXPECT_TRUE(r.table.openHeld);
    EXPECT_FALSE(r.table.updateHeld);
    EXPECT_TRUE(r.clean());

    ASSERT_TRUE(lock(0x20000000, 0x20000000));  // a writer's exclusive update lock
    ischeck::CheckOptions o;
    // Short, because the lock is held by this very thread and waiting longer could not free it.
    o.lockTimeoutMs = 30;
    r = CheckTable(base(), o);
    EXPECT_TRUE(r.has(ischeck::fkBusy)) << r.report();
    EXPECT_TRUE(r.table.updateHeld);
    ::close(fd);
    // Closing the descriptor dropped both locks, so the same check now gets through.
    r = CheckTable(base(), o);
    EXPECT_TRUE(r.clean()) << r.report();
}

// The command run with args: its exit status and what it printed on each stream.
struct CommandRun {
    int status = -1;
    std::string out, err;
};
CommandRun RunCommand(const std::vector<std::string>& args)
{
    CommandRun run;
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        return run;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        std::vector<char*> argv{const_cast<char*>(ISCHECK_COMMAND)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(ISCHECK_COMMAND, argv.data());
        ::_exit(99);
    }
    ::close(out[1]);
    ::close(err[1]);
    // Small texts: the pipes hold them whole until the command has ended.
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        run.out.append(buffer, size_t(got));
    for (ssize_t got; (got = ::read(err[0], buffer, sizeof buffer)) > 0;)
        run.err.append(buffer, size_t(got));
    ::close(out[0]);
    ::close(err[0]);
    return run;
}

TEST_F(IsCheck, CommandExitsZeroOnlyWhenClean)
{
    BuiltTable t = BuildTable(RichTable());
    t.write(base());
    auto run = [](const std::vector<std::string>& args) { return RunCommand(args).status; };
    EXPECT_EQ(run({base()}), 0);
    EXPECT_EQ(run({"--lock", "100", "--quiet", base()}), 0);
    t.node(1)[11] = 2;
    t.write(base());
    EXPECT_EQ(run({base()}), 1);
    EXPECT_EQ(run({}), 2);
}

TEST_F(IsCheck, CommandTakesATableByAnyOfItsFilesAndTellsItsFindings)
{
    BuiltTable t = BuildTable(RichTable());
    t.write(base());
    for (const std::string& name : {base(), base() + ".idx", base() + ".dat"}) {
        CommandRun run = RunCommand({name});
        EXPECT_EQ(run.status, 0) << name << "\n" << run.out;
        EXPECT_EQ(run.out.rfind("table " + base() + "\n", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("no findings"), std::string::npos) << run.out;
    }

    CommandRun help = RunCommand({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* text : {"--lock MS", "--quiet", "A finding is", "restore its files", "rebuild its index"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;

    const struct {
        std::vector<std::string> args;
        const char* named;
    } wrong[] = {{{"--lock"}, "--lock needs a value"},
                 {{"--lock", "soon", base()}, "--lock: 'soon'"},
                 {{"--verbose", base()}, "'--verbose'"},
                 {{}, "no table"}};
    for (const auto& w : wrong) {
        CommandRun run = RunCommand(w.args);
        EXPECT_EQ(run.status, 2) << w.named;
        EXPECT_NE(run.err.find(w.named), std::string::npos) << run.err;
    }

    // A count of one finding, or of one leak, is told in the singular.
    CheckResult counted = CheckTable(base());
    const struct {
        std::vector<ischeck::FindingKind> kinds;
        const char* line;
    } counts[] = {
        {{ischeck::fkKeyOrder}, "\n1 finding (0 leaks)\n"},
        {{ischeck::fkNodeLeak}, "\n1 finding (1 leak)\n"},
        {{ischeck::fkNodeLeak, ischeck::fkKeyOrder, ischeck::fkRecordLeak}, "\n3 findings (2 leaks)\n"},
    };
    for (const auto& c : counts) {
        counted.findings.clear();
        for (ischeck::FindingKind kind : c.kinds)
            counted.findings.push_back({kind, base() + ".idx", 2, 0, -1, "made up"});
        EXPECT_NE(counted.report().find(c.line), std::string::npos) << counted.report();
    }
}

TEST_F(IsCheck, DamagedBytesNeverBreakTheChecker)
{
    // Whatever the bytes, the checker reads inside its buffers and ends; the sanitizer build
    // turns any stray read into a failure.
    const BuiltTable clean = BuildTable(RichTable());
    // The seed is fixed so that a failing round comes back in the next run.
    std::mt19937 random(20261218);
    int caught = 0;
    for (int round = 0; round < 300; ++round) {
        BuiltTable t = clean;
        // Flips land in the bytes that mean something: the head and tail of index nodes, and
        // anywhere in the data slots.
        for (int flips = 1 + int(random() % 4); flips > 0; --flips) {
            if (round % 4 == 3) {
                t.dat[random() % t.dat.size()] = char(random());
            } else {
                size_t node = random() % (t.idx.size() / 1024);
                size_t at = random() % 68;
                // The value at runs from 0 to 67: up to 63 it is an offset in the node's head, and
                // 64 to 67 become 1020 to 1023, the last four bytes.
                t.idx[node * 1024 + (at < 64 ? at : 1020 + at - 64)] = char(random());
            }
        }
        CheckResult r = check(t);
        caught += !r.clean();
    }
    // Not all 300 rounds need a finding: the new byte may equal the old one or lie where it has no
    // meaning.
    EXPECT_GT(caught, 200);
}
