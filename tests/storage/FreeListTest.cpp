// The two free lists in the index file and the key dictionary's appends and removals, checked
// byte for byte in the file.

#include "storage/isfree.h"
#include "storage/isidxio.h"
#include "storage/ispath.h"
#include "tests/storage/StorageFixture.h"

using namespace st;

namespace {

// Drives the free lists and the key dictionary directly, without record calls, on a small table of
// 8-byte records. SetUp builds the table and keeps its IsamFile in f. The tests make changes
// inside one write operation that ends by storing the free lists and the header, and node then
// cuts single nodes out of the file for comparison. A new table takes up nodes 1 to 3, so the
// first index node handed out is 4.
class FreeListTest : public StorageTest {
protected:
    IsamFile* f = nullptr;

    void SetUp() override {
        StorageTest::SetUp();
        KeyDesc key = makeKey(0, {{0, 4, 2}});
        int h = isbuild("T", 8, &key, iomInOut | iomExclusive);
        ASSERT_GE(h, 0);
        f = isFileOf(h);
    }
    // Runs fn as a write operation and writes back the free lists and the header.
    int write(const std::function<void()>& fn) {
        // The result is 0 or the error number itself, not -1. Lists and header are stored inside
        // the operation, so the file shows the new state as soon as this returns.
        return inOp(f, [&] {
            fn();
            iflushfree(f);
            iwriteheader(f);
        }, iocWrite);
    }
    std::string node(uint32_t n) { return read("T.idx").substr((n - 1) * nodeSize, nodeSize); }
};

TEST_F(FreeListTest, AFreedIndexNodeBecomesTheHeadItselfAndComesBackFirst) {
    uint32_t a = 0, b = 0, again = 0;
    ASSERT_EQ(write([&] {
        a = inewnum(f, ifkIndex);
        b = inewnum(f, ifkIndex);
        ifreenum(f, ifkIndex, a);
    }), 0);
    EXPECT_EQ(a, 4u);
    EXPECT_EQ(b, 5u);
    std::string header = node(1);
    EXPECT_EQ(header.substr(29, 4), be32(4));  // index free list head
    EXPECT_EQ(header.substr(37, 4), be32(5));  // last node
    std::string list = node(4);
    // A length of 6 covers just the length (2 bytes) and the link to the next node (4). The node
    // lists no numbers, because in this list the node is itself the free number.
    EXPECT_EQ(list.substr(0, 6), be16(6) + be32(0));
    EXPECT_EQ(list.substr(nodeSize - 4), std::string("\x00\xFF\x7F\x00", 4));
    ASSERT_EQ(write([&] { again = inewnum(f, ifkIndex); }), 0);
    EXPECT_EQ(again, 4u);
    EXPECT_EQ(node(1).substr(29, 4), be32(0));
}

TEST_F(FreeListTest, TwoHundredFiftyFourFreedRecordsTakeTwoListNodes) {
    ASSERT_EQ(write([&] {
        // Pretends that 300 records were handed out; none is written. 254 is one number too many
        // for a list node: 253 end at 6 + 253 * 4 = 1018, and another would end at 1022, inside
        // the node's last four bytes.
        f->dataFree.last = 300;
        for (uint32_t n = 1; n <= 254; ++n) ifreenum(f, ifkData, n);
    }), 0);
    std::string header = node(1);
    EXPECT_EQ(header.substr(25, 4), be32(5));  // data free list head: the second list node
    EXPECT_EQ(header.substr(33, 4), be32(300));
    EXPECT_EQ(header.substr(37, 4), be32(5));
    std::string first = node(4);
    EXPECT_EQ(first.substr(0, 6), be16(6 + 253 * 4) + be32(0));
    EXPECT_EQ(first.substr(6, 4), be32(1));
    EXPECT_EQ(first.substr(6 + 252 * 4, 4), be32(253));
    EXPECT_EQ(first.substr(nodeSize - 3, 2), "\xFF\x7F");
    std::string second = node(5);
    EXPECT_EQ(second.substr(0, 10), be16(10) + be32(4) + be32(254));
    int nodes = 0, numbers = -1;
    ASSERT_EQ(inOp(f, [&] { numbers = iwalkfree(f, ifkData, [&](const uint8_t*) { ++nodes; }); }), 0);
    EXPECT_EQ(numbers, 254);
    EXPECT_EQ(nodes, 2);

    // The number freed last comes back first, and its emptied list node goes to the index
    // node list, from which it is handed out next.
    uint32_t record = 0, indexNode = 0, next = 0;
    ASSERT_EQ(write([&] {
        record = inewnum(f, ifkData);
        indexNode = inewnum(f, ifkIndex);
        next = inewnum(f, ifkData);
    }), 0);
    EXPECT_EQ(record, 254u);
    EXPECT_EQ(indexNode, 5u);
    EXPECT_EQ(next, 253u);
    // Taking 254 emptied node 5, so the head fell back to its link, node 4. Taking 253 only
    // shortened node 4, since numbers leave from the end.
    EXPECT_EQ(node(1).substr(25, 4), be32(4));
    EXPECT_EQ(node(4).substr(0, 2), be16(6 + 252 * 4));
}

TEST_F(FreeListTest, NoReuseHandsOutOnlyNewNumbers) {
    uint32_t n = 0;
    ASSERT_EQ(write([&] {
        f->dataFree.last = 10;
        // Set before the free, so number 3 is not listed: the head stays 0 and the next number is
        // 10 + 1.
        f->state |= ifsNoReuse;
        ifreenum(f, ifkData, 3);
        n = inewnum(f, ifkData);
    }), 0);
    EXPECT_EQ(n, 11u);
    EXPECT_EQ(node(1).substr(25, 4), be32(0));
    EXPECT_EQ(ldint2(node(1).data() + nodeSize - 6), 2u);  // header flag 2
}

TEST_F(FreeListTest, ADamagedListNodeFailsTheCall) {
    ASSERT_EQ(write([&] {
        f->dataFree.last = 10;
        ifreenum(f, ifkData, 3);
    }), 0);
    iscloseall();
    std::string idx = read("T.idx");
    // With one number listed the length was 10. A length of 7 leaves a single byte after the first
    // six, where a number needs four.
    put(idx, 3 * nodeSize, be16(7));  // node 4: not whole numbers
    dir_.write("T.idx", idx);
    int h = isopen("T", iomInOut);
    ASSERT_GE(h, 0);
    f = isFileOf(h);
    EXPECT_EQ(inOp(f, [&] {
        irefresh(f);
        inewnum(f, ifkData);
    }, iocWrite), iseCorrupt);
}

TEST_F(FreeListTest, DictionaryEntriesAreAppendedAndRemoved) {
    KeyDesc second = makeKey(1, {{4, 4, 0}});
    IsamKeyDesc key = ikeyfromcaller(&second);
    ASSERT_EQ(write([&] { iadddict(f, &second, key); }), 0);
    EXPECT_EQ(second.part[8].type, 4);  // the new root, stored for the caller
    EXPECT_EQ(f->indexCount, 2);
    std::string dict = node(2);
    // Six bytes, then two entries of 12: entry length (2), root node (4), one byte, and 5 for the
    // key part. The new entry starts at 18; its part has length 4 with the top bit set for
    // duplicates, start 4 and type 0.
    EXPECT_EQ(dict.substr(0, 2), be16(30));
    EXPECT_EQ(dict.substr(18, 12), std::string("\x00\x0C\x00\x00\x00\x04\x00\x80\x04\x00\x04\x00", 12));
    EXPECT_EQ(node(4).substr(0, 2), be16(2));
    EXPECT_EQ(node(1).substr(8, 2), be16(2));

    ASSERT_EQ(write([&] { idropdict(f, 0); istoredict(f); }), 0);
    dict = node(2);
    EXPECT_EQ(dict.substr(0, 2), be16(18));
    EXPECT_EQ(dict.substr(6, 12), std::string("\x00\x0C\x00\x00\x00\x04\x00\x80\x04\x00\x04\x00", 12));
}

TEST_F(FreeListTest, RemovingAnIndexOfATableWithoutPrimaryKeySkipsItsFirstEntry) {
    iscloseall();
    KeyDesc none = makeKey(0, {});
    int h = isbuild("N", 8, &none, iomInOut | iomExclusive);
    ASSERT_GE(h, 0);
    f = isFileOf(h);
    KeyDesc a = makeKey(0, {{0, 4, 2}});
    KeyDesc b = makeKey(0, {{4, 4, 2}});
    ASSERT_EQ(inOp(f, [&] {
        iadddict(f, &a, ikeyfromcaller(&a));
        iadddict(f, &b, ikeyfromcaller(&b));
        // Position 0 means a, although the dictionary begins with the 7-byte entry without parts.
        // That entry has to stay in front, with b's entry following it at offset 13.
        idropdict(f, 0);
        iflushfree(f);
        iwriteheader(f);
    }, iocWrite), 0);
    std::string dict = read("N.idx").substr(nodeSize, nodeSize);
    EXPECT_EQ(dict.substr(0, 2), be16(6 + 7 + 12));
    EXPECT_EQ(dict.substr(6, 7), std::string("\x00\x07\x00\x00\x00\x00\x00", 7));
    EXPECT_EQ(dict.substr(13 + 7, 5), std::string("\x00\x04\x00\x04\x02", 5));  // b's part
}

}  // namespace
