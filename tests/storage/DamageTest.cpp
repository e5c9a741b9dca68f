// A table damaged at random, byte by byte: opening and walking every index either works or
// fails the call with one of the engine's own errors; nothing reads or
// writes outside a buffer (the sanitizer build watches) and nothing hangs.

#include <random>

#include "storage/iscomp.h"
#include "storage/ispath.h"
#include "tests/storage/StorageFixture.h"

using namespace st;

namespace {

std::string compressedLeaf() {
    std::string body;
    const char* keys[] = {"AAAA    ", "AAAB    ", "AAAB    ", "ABAB    ", "B       ", "BB      "};
    std::string previous;
    for (int i = 0; i < 6; ++i) {
        std::string key = keys[i];
        if (i > 0 && key == previous) {
            size_t last = body.size() - 4;
            body[last] = static_cast<char>(body[last] | 0x80);
        } else {
            size_t lead = 0, trail = 0;
            if (i > 0)
                while (lead < 8 && key[lead] == previous[lead]) ++lead;
            while (trail < 8 - lead && key[7 - trail] == ' ') ++trail;
            body += static_cast<char>(lead);
            body += static_cast<char>(trail);
            body += key.substr(lead, 8 - lead - trail);
        }
        body += be32(static_cast<uint32_t>(i)) + be32(static_cast<uint32_t>(i + 1));
        previous = key;
    }
    std::string node(nodeSize, '\0');
    put(node, 0, be16(static_cast<unsigned>(2 + body.size())));
    put(node, 2, body);
    return node;
}

// Index 0: a two-level plain tree; index 1: a compressed leaf with duplicates.
IndexImage baseImage() {
    IndexImage image;
    image.recordLength = 16;
    uint32_t dict = image.reserve();
    uint32_t root0 = image.reserve();
    std::vector<Entry> left, right;
    for (uint32_t i = 0; i < 4; ++i) left.push_back({be32(i), 0, i + 1});
    for (uint32_t i = 4; i < 8; ++i) right.push_back({be32(i), 0, i + 1});
    uint32_t l = image.add(IndexImage::plainNode(0, left, false));
    uint32_t r = image.add(IndexImage::plainNode(0, right, false));
    image.node(root0) = IndexImage::plainNode(1, {{be32(3), 0, l}, {be32(7), 0, r}}, false);
    uint32_t root1 = image.add(compressedLeaf());
    image.node(dict) = IndexImage::dictNode(IndexImage::dictEntry(root0, 0, {{0, 4, 2}}) +
                                            IndexImage::dictEntry(root1, 1 | 2 | 4 | 8, {{4, 8, 0}}));
    image.setHeader(dict, 2);
    return image;
}

class DamageTest : public StorageTest {};

int walk(IsamFile* f) {
    return inOp(f, [&] {
        for (int k = 0; k < f->indexCount; ++k) {
            IsamIndex* index = f->index[k];
            if (iempty(index)) continue;
            int steps = 0;
            if (ifirst(f, index))
                while (inext(f, index) && ++steps < 1000) {
                }
            if (ilast(f, index))
                while (iprev(f, index) && ++steps < 2000) {
                }
            const uint8_t probe[8] = {'A', 'A', 'A', 'B', ' ', ' ', ' ', ' '};
            ifindge(f, index, probe);
            itakecurrent(f, index);
            ifindgt(f, index, probe);
            irefind(f, index);
        }
    });
}

TEST_F(DamageTest, RandomDamageFailsCallsCleanly) {
    const std::string base = baseImage().bytes();
    {
        dir_.write("T.idx", base);
        dir_.write("T.dat", "");
        int h = isopen("T", iomInOut);
        ASSERT_GE(h, 0) << iserror;
        ASSERT_EQ(walk(isFileOf(h)), 0);
        iscloseall();
    }
    std::mt19937 random(20261218);
    int failures = 0;
    for (int round = 0; round < 1500; ++round) {
        std::string bytes = base;
        int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) {
            // Mostly the bytes that structure a node: its start and its last bytes.
            size_t node = random() % (bytes.size() / nodeSize);
            size_t at = (random() % 3 == 0) ? nodeSize - 1 - random() % 8 : random() % 64;
            bytes[node * nodeSize + at] = static_cast<char>(random());
        }
        if (random() % 10 == 0) bytes.resize(random() % bytes.size());
        dir_.write("T.idx", bytes);
        int h = isopen("T", iomInOut);
        int error = h < 0 ? iserror : walk(isFileOf(h));
        if (error) {
            ++failures;
            // (A header that says variable length is refused as such.)
            EXPECT_TRUE(error == iseCorrupt || error == iseBadKey || error == iseBadArgument)
                << "round " << round << ": " << error;
        }
        iscloseall();
    }
    EXPECT_GT(failures, 100);
}

// A table made by the engine (a three-level primary tree, a compressed index with repeat
// entries, both free lists), damaged at random: writes, rewrites, deletes, reads and index
// changes on it work or fail cleanly, and none goes outside a buffer or runs on forever.
TEST_F(DamageTest, RandomDamageFailsWritesCleanly) {
    // The caller's buffers hold a record of the table's length, which damage may change: they
    // are made as long as any record can be.
    auto recordOf = [](uint32_t k) {
        std::string r(65536, ' ');
        put(r, 0, be32(k));
        put(r, 4, "K" + std::to_string(k % 9));
        put(r, 12, std::to_string(k % 4));
        return r;
    };
    KeyDesc primary = makeKey(0, {{0, 4, iktInt4}});
    KeyDesc packed = makeKey(1 | 2 | 4 | 8, {{4, 8, iktChar}});
    KeyDesc plain = makeKey(1, {{12, 4, iktChar}});
    {
        int h = isbuild("B", 24, &primary, iomInOut);
        ASSERT_GE(h, 0);
        ASSERT_EQ(isaddindex(h, &packed), 0);
        for (uint32_t k = 0; k < 400; ++k) ASSERT_EQ(iswrite(h, recordOf(k * 7 % 400).data()), 0);
        for (uint32_t k = 0; k < 400; k += 3) ASSERT_EQ(isdelete(h, recordOf(k).data()), 0);
        iscloseall();
    }
    const std::string idx = read("B.idx"), dat = read("B.dat");
    std::mt19937 random(8121962);
    for (int round = 0; round < 400; ++round) {
        std::string bytes = idx;
        std::string data = dat;
        int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) {
            size_t node = random() % (bytes.size() / nodeSize);
            size_t at = (random() % 3 == 0) ? nodeSize - 1 - random() % 8 : random() % 96;
            bytes[node * nodeSize + at] = static_cast<char>(random());
        }
        if (random() % 4 == 0) data[random() % data.size()] = static_cast<char>(random());
        if (random() % 20 == 0) data.resize(random() % data.size());
        dir_.write("T.idx", bytes);
        dir_.write("T.dat", data);
        int h = isopen("T", iomInOut);
        if (h < 0) continue;
        std::vector<char> buffer(65536);
        char* r = buffer.data();
        auto ok = [&](int rc) {
            EXPECT_TRUE(rc == 0 || rc == -1) << "round " << round;
            if (rc != 0) {
                EXPECT_TRUE(iserror < 100 || (iserror >= iseFirst && iserror <= iseLast))
                    << "round " << round << ": " << iserror;
            }
        };
        for (uint32_t k = 0; k < 40; ++k) {
            uint32_t key = static_cast<uint32_t>(random() % 450);
            switch (random() % 5) {
            case 0: ok(iswrite(h, recordOf(key).data())); break;
            case 1: ok(isrewrite(h, recordOf(key + 1).data())); break;
            case 2: ok(isdelete(h, recordOf(key).data())); break;
            case 3: {
                std::string probe = recordOf(key);
                memcpy(r, probe.data(), buffer.size());
                ok(isread(h, r, irmGreaterEqual));
                for (int n = 0; n < 30 && isread(h, r, irmNext) == 0; ++n) {
                }
                break;
            }
            default: ok(isdelrec(h, static_cast<int32_t>(key))); break;
            }
        }
        ok(isaddindex(h, &plain));
        ok(isdelindex(h, &packed));
        ok(isstart(h, &primary, 0, r, irmFirst));
        for (int n = 0; n < 500 && isread(h, r, irmNext) == 0; ++n) {
        }
        iscloseall();
    }
}

}  // namespace
