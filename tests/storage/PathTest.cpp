// Paths, the node cache and traversal over B-trees written by hand from the format; damaged
// files that must fail a call, never a buffer.

#include <functional>

#include "storage/isidxio.h"
#include "storage/ispath.h"
#include "storage/issystem.h"
#include "tests/storage/StorageFixture.h"

using namespace st;

namespace {

// Builds the levels above the given leaves (groups of `fanout` children) into the image; the
// root goes to node `root`. Branch entries carry the key and duplicate number of their
// child's last entry.
void buildTree(IndexImage& image, uint32_t root, std::vector<std::vector<Entry>> nodes, bool dups,
               size_t fanout) {
    int level = 0;
    for (;;) {
        std::vector<Entry> parents;
        bool top = nodes.size() == 1;
        for (const auto& entries : nodes) {
            std::string node = IndexImage::plainNode(level, entries, dups);
            uint32_t number = top ? root : image.add(node);
            if (top) image.node(root) = node;
            parents.push_back({entries.back().key, entries.back().dup, number});
        }
        if (top) return;
        nodes.clear();
        for (size_t i = 0; i < parents.size(); i += fanout)
            nodes.emplace_back(parents.begin() + i,
                               parents.begin() + std::min(parents.size(), i + fanout));
        ++level;
    }
}

// Leaves of `perLeaf` entries with the keys 0, 2, 4, ... (4-byte big-endian), record i + 1.
std::vector<std::vector<Entry>> evenLeaves(int leaves, int perLeaf) {
    std::vector<std::vector<Entry>> out(static_cast<size_t>(leaves));
    for (int i = 0; i < leaves * perLeaf; ++i)
        out[static_cast<size_t>(i / perLeaf)].push_back({be32(uint32_t(2 * i)), 0, uint32_t(i + 1)});
    return out;
}

struct Tree {
    IndexImage image;
    uint32_t root = 0;
    uint32_t dict = 0;
};

Tree makeTree(std::vector<std::vector<Entry>> leaves, size_t fanout, int flags = 0) {
    Tree t;
    t.image.recordLength = 16;
    t.dict = t.image.reserve();
    t.root = t.image.reserve();
    buildTree(t.image, t.root, std::move(leaves), flags & 1, fanout);
    t.image.node(t.dict) = IndexImage::dictNode(IndexImage::dictEntry(t.root, flags, {{0, 4, 2}}));
    t.image.setHeader(t.dict, 1);
    return t;
}

int reads = 0;
ssize_t countingPread(int fd, void* b, size_t n, off_t o) {
    ++reads;
    return ::pread(fd, b, n, o);
}

class PathTest : public StorageTest {
protected:
    IsamFile* f = nullptr;
    IsamIndex* index = nullptr;

    void open(const Tree& t, int mode = iomInOut) {
        t.image.write(dir_, "T");
        int h = isopen("T", mode);
        ASSERT_GE(h, 0) << iserror;
        f = isFileOf(h);
        index = f->index[0];
    }
    uint32_t pointer() const { return index->top->pointer; }
    template <class Fn> bool call(Fn&& fn, int opClass = iocRead) {
        bool result = false;
        EXPECT_EQ(inOp(f, [&] { result = fn(); }, opClass), 0);
        return result;
    }
    std::vector<uint32_t> cachedNodes() const {
        std::vector<uint32_t> nodes;
        for (IsamCursor* c : index->cache) nodes.push_back(c ? c->node : 0);
        return nodes;
    }
    void countReads() {
        ops_ = isdefaultsystem();
        ops_.pread = countingPread;
        issetsystem(&ops_);
        reads = 0;
    }
    void TearDown() override {
        issetsystem(nullptr);
        StorageTest::TearDown();
    }
    IsamSystem ops_;
};

TEST_F(PathTest, TraversalOverFourLevels) {
    open(makeTree(evenLeaves(30, 3), 4));  // 90 entries, 8 branches, a root of 2 entries
    EXPECT_EQ(index->top->level, 0);       // the open stood on the first entry
    EXPECT_EQ(index->currentRecord, 1u);
    ASSERT_TRUE(call([&] { return ifirst(f, index); }));
    for (uint32_t i = 2; i <= 90; ++i) {
        ASSERT_TRUE(call([&] { return inext(f, index); })) << i;
        ASSERT_EQ(pointer(), i);
    }
    EXPECT_FALSE(call([&] { return inext(f, index); }));
    EXPECT_EQ(pointer(), 90u);  // still on the last entry
    EXPECT_EQ(index->top->level, 0);
    ASSERT_TRUE(call([&] { return iprev(f, index); }));
    EXPECT_EQ(pointer(), 89u);
    ASSERT_TRUE(call([&] { return ifirst(f, index); }));
    EXPECT_FALSE(call([&] { return iprev(f, index); }));
    EXPECT_EQ(pointer(), 1u);
    ASSERT_TRUE(call([&] { return ilast(f, index); }));
    EXPECT_EQ(pointer(), 90u);

    struct Probe {
        uint32_t key;
        bool greater;
        bool found;
        uint32_t pointer;
    };
    const Probe probes[] = {
        {0, false, true, 1},   {0, true, true, 2},    {5, false, true, 4},   {6, false, true, 4},
        {6, true, true, 5},    {11, true, true, 7},   {178, false, true, 90}, {178, true, false, 90},
        {500, false, false, 90},
    };
    for (const Probe& p : probes) {
        std::string key = be32(p.key);
        const auto* k = reinterpret_cast<const uint8_t*>(key.data());
        bool found = call([&] { return p.greater ? ifindgt(f, index, k) : ifindge(f, index, k); });
        EXPECT_EQ(found, p.found) << p.key;
        EXPECT_EQ(pointer(), p.pointer) << p.key;
    }
}

TEST_F(PathTest, TheCacheKeepsTheTwentyMostRecentNodes) {
    Tree t = makeTree(evenLeaves(25, 2), 25);  // a root over 25 leaves, nodes 4..28
    open(t);
    ASSERT_TRUE(call([&] { return ifirst(f, index); }));
    for (int i = 1; i < 50; ++i) ASSERT_TRUE(call([&] { return inext(f, index); }));
    // The path stands on leaf 25; leaves 5 to 24 are cached, the most recent last.
    std::vector<uint32_t> expected;
    for (uint32_t leaf = 5; leaf <= 24; ++leaf) expected.push_back(leaf + 3);
    EXPECT_EQ(cachedNodes(), expected);
    EXPECT_EQ(index->top->node, 28u);

    // A node taken from the cache leaves it, and popping puts it in the last slot again.
    call([&] {
        while (ipop(f, index)) {
        }
        ipush(f, index, 10);
        return true;
    });
    std::vector<uint32_t> cached = cachedNodes();
    EXPECT_EQ(std::count(cached.begin(), cached.end(), 10u), 0);
    call([&] { return ipop(f, index); });
    EXPECT_EQ(cachedNodes().back(), 10u);
}

TEST_F(PathTest, ACursorPushedOutOfTheCacheIsReusedEmptyForTheNextNodeRead) {
    open(makeTree(evenLeaves(25, 2), 25));  // a root over 25 leaves, nodes 4..28
    ASSERT_TRUE(call([&] { return ifirst(f, index); }));
    for (int i = 1; i < 44; ++i) ASSERT_TRUE(call([&] { return inext(f, index); }));
    // The path stands on leaf 22; leaves 2 to 21 are cached, leaf 2 the least recent.
    IsamCursor* leaf2 = nullptr;
    for (IsamCursor* c : index->cache)
        if (c && c->node == 5) leaf2 = c;
    ASSERT_NE(leaf2, nullptr);
    EXPECT_EQ(index->spare, nullptr);  // leaf 1's cursor went on to hold leaf 22

    // Back to the start: caching leaf 22 pushes leaf 2 out, and leaf 1 is read into its
    // cursor, which shows leaf 1's entries and nothing of leaf 2's.
    countReads();
    ASSERT_TRUE(call([&] { return ifirst(f, index); }));
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(index->top, leaf2);
    EXPECT_EQ(index->top->node, 4u);
    EXPECT_EQ(index->spare, nullptr);
    EXPECT_EQ(pointer(), 1u);
    ASSERT_TRUE(call([&] { return inext(f, index); }));
    EXPECT_EQ(pointer(), 2u);
    for (IsamCursor* c : index->cache) EXPECT_TRUE(!c || c->node != 5);
}

TEST_F(PathTest, AScanReadsEachNodeOnceAndForeignChangesDropTheCache) {
    open(makeTree(evenLeaves(10, 5), 10));
    countReads();
    ASSERT_TRUE(call([&] { return ifirst(f, index); }));
    while (call([&] { return inext(f, index); })) {
    }
    EXPECT_EQ(reads, 9);  // leaf 1 stood in the path since the open
    reads = 0;
    ASSERT_TRUE(call([&] { return ifirst(f, index); }));
    while (call([&] { return inext(f, index); })) {
    }
    EXPECT_EQ(reads, 0);

    // Another handle changes the file: the next operation reads the header, the root and
    // every node it visits again.
    int other = isopen("T", iomInOut);
    ASSERT_GE(other, 0);
    ASSERT_EQ(isuserarea(other, 1, const_cast<char*>("0123456789")), 0);
    reads = 0;
    ASSERT_TRUE(call([&] {
        irefresh(f);
        return ifirst(f, index);
    }));
    EXPECT_EQ(reads, 3);  // header, root, first leaf
    reads = 0;
    ASSERT_TRUE(call([&] {
        irefresh(f);
        return inext(f, index);
    }));
    EXPECT_EQ(reads, 1);  // the header only: nothing moved
}

TEST_F(PathTest, ChangedNodesPushedOutOfTheCacheAreWrittenAtTheEnd) {
    Tree t = makeTree(evenLeaves(25, 2), 25);
    open(t);
    // Change every leaf in one write operation: more changed nodes than the cache holds.
    int error = inOp(f, [&] {
        ipoptoroot(f, index);
        for (uint32_t leaf = 4; leaf <= 28; ++leaf) {
            ipush(f, index, leaf);
            index->top->buffer[2 + 4] = 0x7E;  // first entry's pointer, high byte
            index->top->state = icsChanged;
            ipop(f, index);
        }
        iflush(f, 0);
    }, iocWrite);
    ASSERT_EQ(error, 0);
    std::string idx = read("T.idx");
    for (uint32_t leaf = 4; leaf <= 28; ++leaf)
        EXPECT_EQ(static_cast<uint8_t>(idx[(leaf - 1) * nodeSize + 6]), 0x7E) << leaf;
}

TEST_F(PathTest, AFailedWriteDropsItsChangesAndWritesNothing) {
    Tree t = makeTree(evenLeaves(25, 2), 25);
    open(t);
    std::string before = read("T.idx");
    int error = inOp(f, [&] {
        ipoptoroot(f, index);
        for (uint32_t leaf = 4; leaf <= 28; ++leaf) {
            ipush(f, index, leaf);
            index->top->buffer[6] = 0x7E;
            index->top->state = icsChanged;
            ipop(f, index);
        }
        israise(f, iseDuplicate, 0);
    }, iocWrite);
    EXPECT_EQ(error, iseDuplicate);
    EXPECT_EQ(read("T.idx"), before);
    EXPECT_TRUE(index->spill.empty());
    for (IsamCursor* c : index->cache) EXPECT_TRUE(!c || c->state != icsChanged);
    ASSERT_TRUE(call([&] { return ifirst(f, index); }));
    EXPECT_EQ(pointer(), 1u);  // read back from the file, not from the dropped change
}

TEST_F(PathTest, RefindWithDuplicatesAcrossLeaves) {
    std::vector<std::vector<Entry>> leaves = {
        {{be32(5), 0, 101}, {be32(5), 1, 102}},
        {{be32(5), 2, 103}, {be32(6), 0, 104}},
    };
    open(makeTree(leaves, 2, 1));
    struct Case {
        uint32_t dup, record;
        bool found;
        uint32_t pointer;
    };
    const Case cases[] = {
        {2, 103, true, 103}, {1, 102, true, 102}, {0, 101, true, 101},
        {1, 999, true, 102},  // vanished: the entry now at its place
        {3, 999, true, 104},  // vanished: the entry that follows its place
    };
    for (const Case& c : cases) {
        memcpy(index->currentKey, be32(5).data(), 4);
        index->currentDup = c.dup;
        index->currentRecord = c.record;
        call([&] {
            while (ipop(f, index)) {
            }
            return true;
        });
        EXPECT_EQ(call([&] { return irefind(f, index); }), c.found);
        EXPECT_EQ(pointer(), c.pointer) << c.dup << "/" << c.record;
    }
    // Past every entry: the key 7 is gone and nothing follows.
    memcpy(index->currentKey, be32(7).data(), 4);
    index->currentDup = 0;
    EXPECT_FALSE(call([&] { return irefind(f, index); }));
}

struct Damage {
    const char* what;
    std::function<void(Tree&)> apply;
    int error;
};

// A two-level tree (root node 3 over leaves 4 and 5), damaged one way at a time.
TEST_F(PathTest, DamagedFilesFailTheCall) {
    auto root = [](Tree& t) -> std::string& { return t.image.node(t.root); };
    const Damage damages[] = {
        {"node size", [](Tree& t) { put(t.image.node(1), 6, be16(16)); }, iseCorrupt},
        {"duplicate width", [](Tree& t) { t.image.node(1)[11] = 9; }, iseCorrupt},
        {"last node", [](Tree& t) { put(t.image.node(1), 37, be32(0)); }, iseCorrupt},
        {"free list head", [](Tree& t) { put(t.image.node(1), 29, be32(40)); }, iseCorrupt},
        {"dictionary used bytes", [](Tree& t) { put(t.image.node(t.dict), 0, be16(1022)); }, iseCorrupt},
        {"dictionary entry length", [](Tree& t) { put(t.image.node(t.dict), 6, be16(3)); }, iseCorrupt},
        {"dictionary chain in a circle", [](Tree& t) { put(t.image.node(t.dict), 2, be32(t.dict)); }, iseCorrupt},
        {"dictionary next beyond the file", [](Tree& t) { put(t.image.node(t.dict), 2, be32(77)); }, iseCorrupt},
        {"root beyond the last node", [](Tree& t) { put(t.image.node(t.dict), 8, be32(99)); }, iseCorrupt},
        {"root used bytes", [&](Tree& t) { put(root(t), 0, be16(1500)); }, iseCorrupt},
        {"root used bytes not whole entries", [&](Tree& t) { put(root(t), 0, be16(2 + 8 + 3)); }, iseCorrupt},
        {"child pointing at its parent", [&](Tree& t) { put(root(t), 2 + 4, be32(t.root)); }, iseCorrupt},
        {"child 0", [&](Tree& t) { put(root(t), 2 + 4, be32(0)); }, iseCorrupt},
        {"child beyond the file", [&](Tree& t) { put(root(t), 2 + 8 + 4, be32(1000)); }, iseCorrupt},
        {"leaf of a negative level", [](Tree& t) { t.image.node(5)[nodeSize - 2] = char(0xFF); }, iseCorrupt},
        {"empty leaf below the root", [](Tree& t) { put(t.image.node(5), 0, be16(2)); }, iseCorrupt},
        {"bad key description", [](Tree& t) { t.image.node(t.dict)[6 + 11] = 9; }, iseBadKey},
        {"truncated file", [](Tree& t) { t.image.nodes.pop_back(); }, iseCorrupt},
    };
    for (const Damage& d : damages) {
        iscloseall();
        Tree t = makeTree(evenLeaves(2, 3), 2);
        d.apply(t);
        t.image.write(dir_, "T");
        int h = isopen("T", iomInOut);
        int error = iserror;
        if (h >= 0) {
            f = isFileOf(h);
            index = f->index[0];
            error = inOp(f, [&] {
                irefresh(f);
                ifirst(f, index);
                while (inext(f, index)) {
                }
            });
        }
        EXPECT_EQ(error, d.error) << d.what;
    }
}

TEST_F(PathTest, CompressedEntriesWithBadCountsFailTheCall) {
    const std::string bodies[] = {
        std::string("\x90\x00" "ABCD", 6) + be32(1),  // a negative lead count
        std::string("\x03\x02" "ABC", 5) + be32(1),   // lead + trail beyond the key
        std::string("\x00\x00" "AB", 4),              // runs past the used bytes
    };
    for (const std::string& body : bodies) {
        iscloseall();
        IndexImage image;
        image.recordLength = 16;
        uint32_t dict = image.reserve();
        std::string node(nodeSize, '\0');
        put(node, 0, be16(static_cast<unsigned>(2 + body.size())));
        put(node, 2, body);
        uint32_t rootNode = image.add(node);
        image.node(dict) = IndexImage::dictNode(IndexImage::dictEntry(rootNode, 4 | 8, {{0, 4, 0}}));
        image.setHeader(dict, 1);
        image.write(dir_, "T");
        EXPECT_EQ(isopen("T", iomInOut), -1);
        EXPECT_EQ(iserror, iseCorrupt);
    }
}

TEST_F(PathTest, SeventeenIndexesAreRefused) {
    IndexImage image;
    image.recordLength = 16;
    uint32_t dict = image.reserve();
    std::string entries;
    for (int i = 0; i < 17; ++i) {
        uint32_t r = image.add(IndexImage::plainNode(0, {}, false));
        entries += IndexImage::dictEntry(r, 0, {{0, 4, 2}});
    }
    image.node(dict) = IndexImage::dictNode(entries);
    image.setHeader(dict, 17);
    image.write(dir_, "T");
    EXPECT_EQ(isopen("T", iomInOut), -1);
    EXPECT_EQ(iserror, iseBadKey);
}

}  // namespace
