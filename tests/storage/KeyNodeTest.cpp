// Keys (cutting, ordering, null keys), compression, and search and stepping inside one node,
// on node images written by hand from the format.

#include <cmath>
#include <limits>

#include "storage/iscomp.h"
#include "storage/iskey.h"
#include "storage/isnode.h"
#include "tests/storage/StorageFixture.h"

using namespace st;

namespace {

// Builds a descriptor in memory, with no table behind it, for the tests that call the key
// functions directly. Parts are stored in the order given. keyLength and compareLength both become
// the sum of the part lengths, so {{2, 4, 7}, {0, 2, 0}} gives 6. A test that wants a shorter or
// longer comparison changes compareLength afterwards.
IsamIndex makeIndex(int flags, std::initializer_list<KeyPart> parts) {
    IsamIndex index;
    index.keyDesc.flags = static_cast<uint16_t>(flags);
    int length = 0;
    for (const KeyPart& p : parts) {
        // nparts serves as the next free slot and ends as the number of parts. The casts are
        // needed because braces reject narrowing from int.
        index.keyDesc.parts[index.keyDesc.nparts++] = {static_cast<int16_t>(p.start),
                                                       static_cast<int16_t>(p.length),
                                                       static_cast<int16_t>(p.type)};
        length += p.length;
    }
    index.keyDesc.keyLength = static_cast<int16_t>(length);
    index.compareLength = length;
    return index;
}

// Copies the value in the host's own byte order, unlike be32, which the node images use. On a
// little-endian host 256 becomes 00 01 00 00 and 255 becomes FF 00 00 00, so a plain byte
// comparison would order them the wrong way round.
template <class T> std::string bytesOf(T v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// Reduces a comparison result to -1, 0 or 1, so the tests fix the direction and not the size: 5
// gives 1 - 0 = 1, and -3 gives 0 - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }

// Every row compares two keys under an index with one part at offset 0, so the part's type alone
// picks the ordering. Adding 0x80 to a type reverses it: FF FF against 00 00 is -1 as type 1 and 1
// as type 0x80 | 1.
TEST(KeyCompare, ByTypeInATableOfCases) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int type;
        int length;
        std::string a, b;
        int expected;
    };
    // Three floating-point rows expect -1 although the first value is not smaller: 0.0 against
    // -0.0, NaN against 1.0, and the pair 1.0, 5.0 against 1.0, 2.0. Keys with different bytes
    // must not come out equal there. Byte strings with an inner NUL pass their length, since a
    // bare literal stops at the first NUL; the bare "\x01\x00" holds one byte, and the terminator
    // behind data() supplies the second.
    const Case cases[] = {
        {0, 2, "\xFF\xFF", std::string(2, '\0'), 1},
        {1, 2, "\xFF\xFF", std::string(2, '\0'), -1},            // -1 before 0
        {1, 2, std::string("\x00\xFF", 2), "\x01\x00", -1},
        {1, 2, "\x01\xFF", std::string("\x01\x00", 2), 1},       // later bytes unsigned
        {2, 4, std::string("\x80\x00\x00\x00", 4), "\x7F\xFF\xFF\xFF", -1},
        {3, 8, bytesOf(-1.5), bytesOf(2.0), -1},
        {3, 8, bytesOf(2.0), bytesOf(-1.5), 1},
        {3, 8, bytesOf(0.0), bytesOf(-0.0), -1},                // equal values, other bytes
        {3, 8, bytesOf(nan), bytesOf(1.0), -1},
        {3, 16, bytesOf(1.0) + bytesOf(5.0), bytesOf(1.0) + bytesOf(2.0), -1},  // first value only
        {4, 4, bytesOf(3.0f), bytesOf(-3.0f), 1},
        {5, 2, bytesOf(int16_t(-2)), bytesOf(int16_t(1)), -1},
        {6, 4, bytesOf(int32_t(256)), bytesOf(int32_t(255)), 1},
        {7, 3, std::string("AB\0", 3), std::string("AC\0", 3), -1},
        {0x80, 2, "AB", "AC", 1},                                // descending
        {0x80 | 1, 2, "\xFF\xFF", std::string(2, '\0'), 1},
    };
    for (const Case& c : cases) {
        IsamIndex index = makeIndex(0, {{0, c.length, c.type}});
        const auto* a = reinterpret_cast<const uint8_t*>(c.a.data());
        const auto* b = reinterpret_cast<const uint8_t*>(c.b.data());
        EXPECT_EQ(sign(ikeycmp(nullptr, &index, a, b)), c.expected) << "type " << c.type;
    }
}

// With AX and AY the first part ties, the second finds X below Y, and its 0x80 turns -1 into 1.
// Lowering compareLength to 1 on the same index leaves that second part out, although the parts
// themselves are unchanged.
TEST(KeyCompare, PartsAndComparisonLength) {
    IsamIndex index = makeIndex(0, {{0, 1, 0}, {1, 1, 0x80}});
    auto cmp = [&](const char* a, const char* b) {
        return sign(ikeycmp(nullptr, &index, reinterpret_cast<const uint8_t*>(a),
                            reinterpret_cast<const uint8_t*>(b)));
    };
    EXPECT_EQ(cmp("AX", "AY"), 1);   // the descending part reverses its own order
    EXPECT_EQ(cmp("AX", "BY"), -1);  // the first part still decides first
    EXPECT_EQ(cmp("AX", "AX"), 0);
    index.compareLength = 1;
    EXPECT_EQ(cmp("AX", "AY"), 0);   // keys equal in their first L bytes are equal
}

// Wherever two character keys first differ, within the comparison length or past it, the
// comparison answers as a byte-by-byte one: across the eight- and four-byte steps and the rest.
TEST(KeyCompare, TheFirstDifferenceDecidesAtEveryPosition) {
    // The lengths fall on and just beside the step sizes: 3 has room for neither step, 8 is one
    // long step exactly, 13 is 8 + 4 + 1 and 17 is 8 + 8 + 1.
    for (int length : {1, 3, 4, 5, 8, 9, 12, 13, 17, 40}) {
        IsamIndex index = makeIndex(0, {{0, length, 0}});
        for (int at = 0; at < length; ++at) {
            std::string a(length, 'k'), b = a;
            a[at] = '\x90';  // above 'k' as unsigned bytes, below it as signed ones
            for (int compare = 1; compare <= length; ++compare) {
                index.compareLength = compare;
                // A difference counts only inside the compared prefix. With the changed byte at
                // position 4, comparing 4 bytes gives 0 and comparing 5 gives 1.
                const int expected = at < compare ? 1 : 0;
                const auto* pa = reinterpret_cast<const uint8_t*>(a.data());
                const auto* pb = reinterpret_cast<const uint8_t*>(b.data());
                EXPECT_EQ(sign(ikeycmp(nullptr, &index, pa, pb)), expected) << length << " " << at << " " << compare;
                // Swapping the arguments must flip the sign, and a tie must stay 0.
                EXPECT_EQ(sign(ikeycmp(nullptr, &index, pb, pa)), -expected) << length << " " << at << " " << compare;
            }
        }
    }
}

// The parts cover two bytes but the comparison is told to cover four. The keys agree in AB, so the
// parts cannot decide and the comparison runs past them. It is called without inOp, so the
// exception itself arrives here, and the error code is read from the file object, which is why
// this test passes one instead of nullptr.
TEST(KeyCompare, AKeyLongerThanItsPartsIsCorrupt) {
    IsamIndex index = makeIndex(0, {{0, 2, 0}});
    index.compareLength = 4;  // beyond the parts
    IsamFile file;
    file.opClass = iocRead;
    EXPECT_THROW(ikeycmp(&file, &index, reinterpret_cast<const uint8_t*>("ABCD"),
                         reinterpret_cast<const uint8_t*>("ABCE")),
                 IsamRaise);
    EXPECT_EQ(file.error, iseCorrupt);
}

// The key holds the parts in index order, not record order: record bytes 2 to 5 come first, then
// bytes 0 and 1. The type 7 part AB\0Z is cut at its NUL and filled with NULs, so Z is lost and
// the key is AB\0\0xy. iputkey sends each part back to its record offset at full length, which
// gives xyAB\0\0.
TEST(Keys, StringPartsAreCutAtTheirNulAndPutBackWhole) {
    IsamIndex index = makeIndex(0, {{2, 4, 7}, {0, 2, 0}});
    uint8_t record[8] = {'x', 'y', 'A', 'B', 0, 'Z', '-', '-'};
    uint8_t key[6];
    imakekey(&index, key, record);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 6), std::string("AB\0\0xy", 6));
    uint8_t back[8] = {};
    iputkey(&index, back, key);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 6), std::string("xyAB\0\0", 6));
}

// The high byte of a part's type is its null byte: 0x2000 means a blank (0x20) and 0xFF00 means
// 0xFF. A key is null when every byte of every part equals that part's null byte, so one x in the
// first part or one FE in the second is enough to make it an ordinary key.
TEST(Keys, NullKeysByEachPartsNullByte) {
    IsamIndex index = makeIndex(32, {{0, 2, 0x2000}, {2, 2, int16_t(0xFF00 | 0)}});
    auto isNull = [&](const char* k) { return ikeynull(&index, reinterpret_cast<const uint8_t*>(k)); };
    EXPECT_TRUE(isNull("  \xFF\xFF"));
    EXPECT_FALSE(isNull("  \xFF\xFE"));
    EXPECT_FALSE(isNull("x \xFF\xFF"));
    // Without flag 32 the same bytes are an ordinary key, whatever null bytes the parts name.
    index.keyDesc.flags = 0;
    EXPECT_FALSE(isNull("  \xFF\xFF"));
}

struct CompressCase {
    int flags;
    std::string previous;  // empty: none
    std::string key;
    std::string out;
};

// Flag 4 writes a count of leading bytes shared with the previous key, flag 8 a count of trailing
// pad bytes, flag 16 makes the pad NUL instead of blank, and flag 2 lets an equal key take no
// bytes. ABD after ABC, both eight bytes long, shares 2 and ends in 5 blanks, so 8 - 2 - 5 = 1
// byte, D, is stored. For 128 blanks with no previous key the trailing count stops at 127 and one
// blank is written out.
TEST(Compression, EntriesInATableOfCases) {
    const std::string blanks128(128, ' ');
    const CompressCase cases[] = {
        {4 | 8, "", "ABC     ", std::string("\x00\x05" "ABC", 5)},
        {4 | 8, "ABC     ", "ABD     ", std::string("\x02\x05" "D", 3)},
        {2 | 4, "ABCDEFGH", "ABCDEFGH", ""},                             // repeat entry
        {4, "ABCDEFGH", "ABCDEFGH", std::string("\x08", 1)},              // no flag 2: lead only
        {8 | 16, "", std::string("AB\0\0", 4), std::string("\x02" "AB", 3)},  // pad NUL
        {8, "", std::string("AB\0\0", 4), std::string("\x00" "AB\0\0", 5)},
        {4 | 8, "", blanks128, std::string("\x00\x7F ", 3)},             // counts stop at 127
        {4 | 8, blanks128, blanks128, std::string("\x7F\x01", 2)},
    };
    for (const CompressCase& c : cases) {
        uint8_t out[300];
        // An empty previous key is passed as a null pointer, the form for the first entry in a
        // node: nothing is shared and the leading count is 0.
        const auto* prev = c.previous.empty() ? nullptr
                                              : reinterpret_cast<const uint8_t*>(c.previous.data());
        int n = icompress(out, prev, reinterpret_cast<const uint8_t*>(c.key.data()), c.flags,
                          static_cast<int>(c.key.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), c.out)
            << c.key.substr(0, 8) << " flags " << c.flags;
    }
}

// A table whose index 0 has one root leaf with the given image.
int openWithRoot(const testsupport::TempDir& dir, int flags, std::initializer_list<KeyPart> parts,
                 const std::string& root, int recordLength = 200) {
    IndexImage image;
    image.recordLength = recordLength;
    // The dictionary node is reserved first and filled in later, because its entry names the root
    // node, whose number is known only once the root has been added.
    uint32_t dict = image.reserve();
    uint32_t rootNode = image.add(root);
    image.node(dict) = IndexImage::dictNode(IndexImage::dictEntry(rootNode, flags, parts));
    image.setHeader(dict, 1);
    image.write(dir, "T");
    return isopen("T", iomInOut);
}

// Wraps entry bytes into a full node. The first two bytes hold the used length, which includes
// those two bytes, so a 24-byte body is stored as 26. The level goes into the second byte from the
// end, and the space between stays zero.
std::string nodeWith(const std::string& body, int level = 0) {
    std::string node(nodeSize, '\0');
    put(node, 0, be16(static_cast<unsigned>(2 + body.size())));
    put(node, 2, body);
    node[nodeSize - 2] = static_cast<char>(level);
    return node;
}

// Opens a table written as raw images and works on its index 0 through the node functions, without
// the calls that move between nodes.
class NodeTest : public StorageTest {
protected:
    // Both pointers belong to the open table and are set by open(). After a close they must be set
    // by another open() before use.
    IsamFile* f = nullptr;
    IsamIndex* index = nullptr;

    void open(int flags, std::initializer_list<KeyPart> parts, const std::string& root) {
        int h = openWithRoot(dir_, flags, parts, root);
        ASSERT_GE(h, 0) << iserror;
        f = isFileOf(h);
        index = f->index[0];
    }
    // Reads the decoded key at its full length, so trailing blanks removed by compression must be
    // back: ABC is expected as eight bytes.
    std::string currentKey() const {
        return std::string(reinterpret_cast<char*>(index->top->key),
                           static_cast<size_t>(index->keyDesc.keyLength));
    }
    // The result says whether there was an entry to step to, while a raised error fails the
    // expectation on inOp. At either end of the node the step answers false and stays on the entry
    // it had.
    bool step(int how) {
        bool result = false;
        EXPECT_EQ(inOp(f, [&] { result = inodestep(f, index, how); }), 0);
        return result;
    }
    // Looks for the first entry above the key when greater is set, otherwise for the first one at
    // or above it. False means the node has no such entry; the position is then the last entry.
    bool find(bool greater, const std::string& key) {
        bool result = false;
        const auto* k = reinterpret_cast<const uint8_t*>(key.data());
        EXPECT_EQ(inOp(f, [&] {
                      result = greater ? inodefindgt(f, index, k) : inodefindge(f, index, k);
                  }),
                  0);
        return result;
    }
};

// A compressed node: three equal keys as one entry with its key
// and two repeat entries, then ABD stored in three bytes after ABC.
std::string exampleCompressedNode() {
    std::string body;
    // Bit 31 of the pointer word announces that the next entry repeats this key, so that entry
    // consists of its pointer alone. The word 0x80000001 is pointer 1 with this mark.
    body += std::string("\x00\x05" "ABC", 5) + be32(0x80000001);  // next entry repeats
    body += be32(0x80000002);                                       // repeat, next repeats too
    body += be32(3);                                                // repeat
    // Takes 2 bytes from ABC, adds D and then 5 blanks: 2 + 1 + 5 = 8, the key length.
    body += std::string("\x02\x05" "D", 3) + be32(4);
    return nodeWith(body);
}

TEST_F(NodeTest, CompressedNodeWithRepeatEntries) {
    open(2 | 4 | 8, {{0, 8, 0}}, exampleCompressedNode());
    // The used length is 2 for the length field, 5 + 4 for the first entry, 4 for each of the two
    // repeats and 3 + 4 for the last entry.
    EXPECT_EQ(index->top->used, 26);
    ASSERT_TRUE(step(isFirstEntry));
    const char* keys[] = {"ABC     ", "ABC     ", "ABC     ", "ABD     "};
    for (uint32_t i = 0; i < 4; ++i) {
        if (i > 0) {
            ASSERT_TRUE(step(isNextEntry));
        }
        EXPECT_EQ(index->top->pointer, i + 1);  // bit 31 cleared
        EXPECT_EQ(currentKey(), keys[i]);
    }
    EXPECT_FALSE(step(isNextEntry));
    EXPECT_EQ(index->top->pointer, 4u);
    // Going back from ABD must restore ABC, although the entry stepped to stores no key bytes of
    // its own.
    ASSERT_TRUE(step(isPreviousEntry));
    EXPECT_EQ(index->top->pointer, 3u);
    EXPECT_EQ(currentKey(), "ABC     ");
    ASSERT_TRUE(step(isLastEntry));
    EXPECT_EQ(index->top->pointer, 4u);

    EXPECT_TRUE(find(false, "ABC     "));
    EXPECT_EQ(index->top->pointer, 1u);
    // A search for a greater key has to pass the whole run of repeats, from pointer 1 to pointer
    // 4.
    EXPECT_TRUE(find(true, "ABC     "));
    EXPECT_EQ(index->top->pointer, 4u);
    // ABCA lies between the entries: its A is above the blank in ABC's fourth place, and its C is
    // below the D of ABD.
    EXPECT_TRUE(find(false, "ABCA    "));
    EXPECT_EQ(index->top->pointer, 4u);
    EXPECT_FALSE(find(true, "ABD     "));
    EXPECT_EQ(index->top->pointer, 4u);
    EXPECT_TRUE(find(false, "AAAAAAAA"));
    EXPECT_EQ(index->top->pointer, 1u);
}

// The counts stop at 127, so the first key is 0 shared bytes, one stored blank and 127 trailing
// ones. The second shares 127 bytes and stores x, with a trailing count of 0.
TEST_F(NodeTest, AKeyOf128BlanksDecodes) {
    std::string body = std::string("\x00\x7F ", 3) + be32(1) + std::string("\x7F\x00", 2) +
                       std::string(1, 'x') + be32(2);
    open(4 | 8, {{0, 128, 0}}, nodeWith(body));
    ASSERT_TRUE(step(isFirstEntry));
    EXPECT_EQ(currentKey(), std::string(128, ' '));
    ASSERT_TRUE(step(isNextEntry));
    EXPECT_EQ(currentKey(), std::string(127, ' ') + "x");
}

// Plain node: K = 4 (big-endian integers), duplicates, E = 12.
std::string plainDupNode(const std::vector<Entry>& entries) {
    return IndexImage::plainNode(0, entries, true);
}

TEST_F(NodeTest, PlainNodeSearchAndStep) {
    open(1, {{0, 4, 2}},
         plainDupNode({{be32(1), 0, 10}, {be32(1), 1, 11}, {be32(3), 0, 12}, {be32(0x7FFFFFFF), 0, 13}}));
    // Four bytes of key, four of duplicate number and four of pointer.
    EXPECT_EQ(index->entryLength, 12);
    EXPECT_TRUE(find(false, be32(1)));
    EXPECT_EQ(index->top->pointer, 10u);
    EXPECT_EQ(index->top->dup, 0u);
    ASSERT_TRUE(step(isNextEntry));
    EXPECT_EQ(index->top->pointer, 11u);
    EXPECT_EQ(index->top->dup, 1u);
    EXPECT_TRUE(find(true, be32(1)));
    EXPECT_EQ(index->top->pointer, 12u);
    EXPECT_TRUE(find(false, be32(2)));
    EXPECT_EQ(index->top->pointer, 12u);
    EXPECT_TRUE(find(true, be32(3)));
    EXPECT_EQ(index->top->pointer, 13u);
    EXPECT_FALSE(find(true, be32(0x7FFFFFFF)));
    EXPECT_EQ(index->top->pointer, 13u);
    // The key type is a signed integer; as unsigned bytes this probe would lie above every entry
    // and the search would fail.
    EXPECT_TRUE(find(false, be32(0xFFFFFFFF)));  // -1 orders before 1
    EXPECT_EQ(index->top->pointer, 10u);
    ASSERT_TRUE(step(isFirstEntry));
    EXPECT_FALSE(step(isPreviousEntry));
    EXPECT_EQ(index->top->pointer, 10u);
    ASSERT_TRUE(step(isLastEntry));
    EXPECT_FALSE(step(isNextEntry));
}

// An encoder written from the format for the tests: leading and trailing counts (at most
// 127), repeat entries under flag 2.
std::string compressedBody(const std::vector<std::string>& keys, int flags, bool dups) {
    std::string body;
    std::string previous;
    const char pad = (flags & 16) ? '\0' : ' ';
    size_t lastPointer = std::string::npos;
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string& key = keys[i];
        bool repeat = i > 0 && (flags & 2) && key == previous;
        if (repeat) {
            // The mark belongs to the entry before, which is already written, so its pointer is
            // changed in place. Pointers are big-endian, so 0x80 in the first byte is bit 31. A
            // repeat needs i > 0, so lastPointer has been set by then.
            body[lastPointer] = static_cast<char>(body[lastPointer] | 0x80);
        } else {
            size_t lead = 0, trail = 0;
            if ((flags & 4) && i > 0)
                while (lead < key.size() && lead < 127 && key[lead] == previous[lead]) ++lead;
            // The limit key.size() - lead keeps a byte from being counted from both ends. For 128
            // blanks after 128 blanks lead is 127, so trail can reach 1 and no key byte is stored.
            if (flags & 8)
                while (trail < key.size() - lead && trail < 127 && key[key.size() - 1 - trail] == pad)
                    ++trail;
            if (flags & 4) body += static_cast<char>(lead);
            if (flags & 8) body += static_cast<char>(trail);
            body += key.substr(lead, key.size() - lead - trail);
        }
        if (dups) body += be32(0);
        lastPointer = body.size();
        body += be32(static_cast<uint32_t>(i + 1));
        previous = key;
    }
    return body;
}

// Searches in a node give the same entry as a scan of the sorted keys, from any position.
TEST_F(NodeTest, SearchesAgreeWithALinearScan) {
    std::vector<std::string> keys;
    // Forty keys make thirteen groups of three, K100 to K184 in steps of 7, and a single K191 from
    // i = 39.
    for (int i = 0; i < 40; ++i) {
        std::string k = "K" + std::to_string(100 + (i / 3) * 7);  // groups of three equal keys
        k.resize(6, ' ');
        keys.push_back(k);
    }
    // The probes cover a key below all entries, keys that are present, gaps between groups,
    // shorter prefixes such as K18, which sorts after K177 and before K184, and a key above all
    // entries.
    std::vector<std::string> probes = {"A     ", "K100  ", "K101  ", "K107  ", "K170  ", "K184  ",
                                       "K18   ", "K19   ", "Z     ", "K1    "};
    // Flags 0 gives a plain node. The others try full compression and then each flag alone; under
    // flag 2 alone keys are stored whole and just the repeats are shortened.
    for (int flags : {0, 2 | 4 | 8, 4, 8, 2}) {
        iscloseall();
        std::string root = flags ? nodeWith(compressedBody(keys, flags, false))
                                 : [&] {
                                       std::vector<Entry> entries;
                                       for (size_t i = 0; i < keys.size(); ++i)
                                           entries.push_back({keys[i], 0, uint32_t(i + 1)});
                                       return IndexImage::plainNode(0, entries, false);
                                   }();
        open(flags, {{0, 6, 0}}, root);
        for (const std::string& probe : probes) {
            // Counting the keys below the probe gives the index of the first match. For K107, ge
            // is 3 and gt is 6, its group being entries 3 to 5.
            size_t ge = 0, gt = 0;
            while (ge < keys.size() && keys[ge] < probe) ++ge;
            while (gt < keys.size() && keys[gt] <= probe) ++gt;
            for (int from : {-1, 0, 13, 39}) {  // no current entry, or standing on entry `from`
                for (bool greater : {false, true}) {
                    if (from < 0) {
                        // Zero means no current entry, so the search cannot start from an earlier
                        // position.
                        index->top->current = 0;
                    } else {
                        ASSERT_TRUE(step(isFirstEntry));
                        // Entry 13 is the middle one of the K128 group, a repeat entry under flag
                        // 2, and entry 39 is the last in the node.
                        for (int i = 0; i < from; ++i) ASSERT_TRUE(step(isNextEntry));
                    }
                    size_t want = greater ? gt : ge;
                    bool found = find(greater, probe);
                    EXPECT_EQ(found, want < keys.size()) << flags << " " << probe << " " << from;
                    // Pointers count from 1, so index 3 is pointer 4. A failed search must stand
                    // on the last entry, pointer 40.
                    uint32_t pointer = want < keys.size() ? uint32_t(want + 1) : uint32_t(keys.size());
                    EXPECT_EQ(index->top->pointer, pointer) << flags << " " << probe << " " << from
                                                             << (greater ? " gt" : " ge");
                }
            }
        }
    }
}

}  // namespace
