// The storage files byte for byte: field functions, a fresh table's header, dictionary and
// root, dictionary entries of every shape, file names and link files.

#include <cerrno>

#include "storage/isidxio.h"
#include "storage/issystem.h"
#include "tests/storage/StorageFixture.h"

using namespace st;

namespace {

class FormatTest : public StorageTest {};

// Two-byte fields load unsigned and four-byte fields load signed, so the same 0xFF bytes read as
// 65535 through ldint2 but as -1 through ldint4.
TEST(FieldFunctions, BigEndianIntegers) {
    uint8_t b[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(ldint2(b), 65535u);
    EXPECT_EQ(ldint4(b), -1);
    stint2(1023, b);
    EXPECT_EQ(b[0], 0x03);
    EXPECT_EQ(b[1], 0xFF);
    stint4(0x12345678, b);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), std::string("\x12\x34\x56\x78", 4));
    EXPECT_EQ(ldint4(b), 0x12345678);
    stint2(0x12345, b);  // low 16 bits
    EXPECT_EQ(ldint2(b), 0x2345u);
}

// A stored text is blank-padded or cut to the field's width and has no terminator. Loading drops
// the trailing blanks and adds one, so the target needs a byte more than the field, here 7 for 6.
TEST(FieldFunctions, TextsAndNullFlags) {
    char field[6];
    sttext("AB", field, 6);
    EXPECT_EQ(std::string(field, 6), "AB    ");
    char text[7];
    ldtext(field, text, 6);
    EXPECT_STREQ(text, "AB");
    sttext("      ", field, 6);
    ldtext(field, text, 6);
    EXPECT_STREQ(text, "");
    sttext("ABCDEFGH", field, 6);
    EXPECT_EQ(std::string(field, 6), "ABCDEF");

    uint8_t d[8];
    int16_t null = 0;
    // With the null flag set, the value 3.5 is not what comes back: the load gives 0.0 and reports
    // the null through its second argument.
    stdoublenull(3.5, d, 1);
    EXPECT_EQ(lddoublenull(d, &null), 0.0);
    EXPECT_EQ(null, 1);
    // `null` still holds 1 from the load above, so the check for 0 below also proves that loading
    // a value that is not null resets the caller's flag.
    stsinglenull(2.5f, d, 0);
    EXPECT_EQ(ldsinglenull(d, &null), 2.5f);
    EXPECT_EQ(null, 0);
}

// A table built with a one-part key: header, dictionary node and empty root, as the format
// fixes them.
TEST_F(FormatTest, FreshTableBytes) {
    KeyDesc key = makeKey(0, {{4, 4, 2}});
    int h = isbuild("T", 148, &key, iomInOut);
    ASSERT_GE(h, 0) << iserror;
    // isbuild writes the root's node number into the caller's description, in the unused part
    // slots: low half in part[8].type, high half in part[9].start.
    EXPECT_EQ(key.part[8].type | (key.part[9].start << 16), 3);  // root stored at bytes 56-59

    // Starts as all zeros, so comparing the whole file also catches a stray byte in areas the
    // format leaves unused. In the header bytes below, offsets 8-9 hold the count of dictionary
    // entries (1) and offsets 13-14 the record length, 0x0094 = 148.
    std::string expected(3 * nodeSize, '\0');
    put(expected, 0, std::string("\xFE\x53\x02\x02\x04\x04\x03\xFF\x00\x01\x07\x04\x00\x00\x94", 15));
    put(expected, 15, be32(2));   // first dictionary node
    put(expected, 37, be32(3));   // last node
    put(expected, 41, be32(1));   // change counter after the build's one header write
    put(expected, 45, be32(1));   // unique-id counter
    expected[54] = 8;
    put(expected, 1020, "zbqm");
    // Node 2: one entry of 12 bytes: length, root 3, flags 0, part (length 4, start 4, type 2).
    put(expected, nodeSize, be16(18) + be32(0));
    // The entry starts 6 bytes into the node, which is why the node's used length above is 18: 6 +
    // 12.
    put(expected, nodeSize + 6, std::string("\x00\x0C\x00\x00\x00\x03\x00\x00\x04\x00\x04\x02", 12));
    expected[2 * nodeSize - 3] = static_cast<char>(0xFF);
    expected[2 * nodeSize - 2] = static_cast<char>(0xFE);
    // Node 3: an empty leaf.
    put(expected, 2 * nodeSize, be16(2));

    EXPECT_EQ(read("T.idx"), expected);
    EXPECT_EQ(read("T.dat"), "");
    EXPECT_EQ(read("T.lck"), be32(4));

    int mode = 0;
    ASSERT_EQ(isgetmode(h, &mode), 0);
    EXPECT_EQ(mode, 0x402);
}

// Without key parts no root node is made, so the file ends after the header and the dictionary.
// The dictionary still holds one entry of 7 bytes with root 0 and no parts, giving a used length
// of 6 + 7 = 13. The header counts that entry, while the open table reports no indexes.
TEST_F(FormatTest, TableWithoutPrimaryKey) {
    KeyDesc key = makeKey(0, {});
    int h = isbuild("T", 20, &key, iomInOut);
    ASSERT_GE(h, 0) << iserror;
    std::string idx = read("T.idx");
    ASSERT_EQ(idx.size(), 2u * nodeSize);
    EXPECT_EQ(idx.substr(8, 2), be16(1));
    EXPECT_EQ(idx.substr(37, 4), be32(2));
    EXPECT_EQ(idx.substr(nodeSize, 2), be16(13));
    EXPECT_EQ(idx.substr(nodeSize + 6, 7), std::string("\x00\x07\x00\x00\x00\x00\x00", 7));
    IsamFile* f = isFileOf(h);
    EXPECT_EQ(f->indexCount, 0);
    EXPECT_EQ(f->currentIndex, 0);
    EXPECT_TRUE(f->state & ifsNoPrimary);
}

// `length` is the expected size of the encoded entry: 7 bytes for length, root and flags, then 5
// bytes a part, or 6 with flag 32, which widens the type to two bytes. Two parts thus take 7 + 2 *
// 5 = 17 or 7 + 2 * 6 = 19.
struct EntryShape {
    int flags;
    int parts;
    int length;
};

TEST(DictionaryEntry, LengthsAndRoundTrip) {
    const EntryShape shapes[] = {
        {0, 1, 12}, {0, 2, 17}, {0, 8, 47}, {32, 1, 13}, {32, 2, 19}, {32, 8, 55}, {33, 5, 37},
        {1 | 2 | 4 | 8, 3, 22},
    };
    for (const EntryShape& s : shapes) {
        IsamKeyDesc key;
        key.flags = static_cast<uint16_t>(s.flags);
        key.nparts = static_cast<int16_t>(s.parts);
        // Each part gets its own start, so parts swapped or repeated in the round trip would show.
        // The high type bits 0x3000 are set only with flag 32, since the one-byte type form has no
        // room for them.
        for (int i = 0; i < s.parts; ++i)
            key.parts[i] = {static_cast<int16_t>(4 * i), 4, static_cast<int16_t>(2 | ((s.flags & 32) ? 0x3000 : 0))};
        key.root = 77;
        uint8_t bytes[64] = {};
        EXPECT_EQ(iencodedictentry(key, bytes), s.length) << s.flags << "/" << s.parts;
        EXPECT_EQ(ldint2(bytes) & 0xFFFF, unsigned(s.length));
        IsamKeyDesc back;
        int length = 0;
        // The decoder is given exactly the entry's own size as the bytes available, the tightest
        // input it must still accept, and reports the length it used.
        ASSERT_TRUE(idecodedictentry(bytes, s.length, &back, &length));
        EXPECT_EQ(length, s.length);
        EXPECT_EQ(back.flags, s.flags);
        EXPECT_EQ(back.nparts, s.parts);
        EXPECT_EQ(back.root, 77u);
        for (int i = 0; i < s.parts; ++i) {
            EXPECT_EQ(back.parts[i].start, key.parts[i].start);
            EXPECT_EQ(back.parts[i].length, 4);
            EXPECT_EQ(back.parts[i].type, key.parts[i].type);
        }
    }
}

// The flags are split over two places. 1 | 4 | 32 is 37, stored shifted right by one as 0x12; the
// lost lowest bit, which allows duplicates, becomes the top bit of the part's length, so 24 is
// stored as 0x8018. The start (8) and the two-byte type 0x2007 follow.
TEST(DictionaryEntry, GoldenBytesWithNullBytesAndDuplicates) {
    IsamKeyDesc key;
    key.flags = 1 | 4 | 32;
    key.nparts = 1;
    key.parts[0] = {8, 24, 0x2007};
    key.root = 3;
    uint8_t bytes[16] = {};
    ASSERT_EQ(iencodedictentry(key, bytes), 13);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 13),
              std::string("\x00\x0D\x00\x00\x00\x03\x12\x80\x18\x00\x08\x20\x07", 13));
}

// Only the length field changes between the calls; the flags byte stays 0, so parts count as 5
// bytes each. 13 fails because 13 - 7 = 6 is not a multiple of 5. 7 + 9 * 5 = 52 fits the buffer
// and makes whole parts, so only the limit of eight parts can refuse it.
TEST(DictionaryEntry, RefusesLengthsThatDoNotFit) {
    uint8_t bytes[64] = {};
    IsamKeyDesc key;
    int length;
    stint2(3, bytes);
    EXPECT_FALSE(idecodedictentry(bytes, 64, &key, &length));  // shorter than its own header
    stint2(12, bytes);
    EXPECT_FALSE(idecodedictentry(bytes, 11, &key, &length));  // longer than what is there
    stint2(13, bytes);
    EXPECT_FALSE(idecodedictentry(bytes, 64, &key, &length));  // not whole parts
    stint2(7 + 9 * 5, bytes);
    EXPECT_FALSE(idecodedictentry(bytes, 64, &key, &length));  // nine parts
}

TEST_F(FormatTest, KeyDescriptionChecks) {
    struct Case {
        KeyDesc key;
        int recordLength;
        bool valid;
    };
    // Eight one-byte parts are described, then the count is raised by hand to one over the limit.
    KeyDesc nine = makeKey(0, {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}, {5, 1, 0},
                               {6, 1, 0}, {7, 1, 0}});
    nine.nparts = 9;
    // Pairs of cases sit on either side of a limit: 128 + 128 = 256 bytes of key pass and 257
    // fail, though both fit the 400-byte record. A part at 140 of length 12 ends at 152, which is
    // too far for a record of 148 but accepted when the record length is 0.
    const Case cases[] = {
        {makeKey(0, {{4, 4, 2}}), 148, true},
        {nine, 148, false},
        {makeKey(64, {{4, 4, 2}}), 148, false},
        {makeKey(0, {{4, 6, 2}}), 148, false},                  // not a multiple of 4
        {makeKey(0, {{0, 128, 0}, {128, 129, 0}}), 400, false},  // 257 bytes of key
        {makeKey(0, {{0, 128, 0}, {128, 128, 0}}), 400, true},
        {makeKey(0, {{140, 12, 0}}), 148, false},               // beyond the record
        {makeKey(0, {{140, 12, 0}}), 0, true},                  // index-only: no bound
        {makeKey(0, {{0, 4, 8}}), 148, false},                  // no type 8
        {makeKey(0, {{-1, 4, 0}}), 148, false},
        {makeKey(127, {}), 148, true},                          // no parts: flags do not matter
    };
    int n = 0;
    for (const Case& c : cases) {
        // isbuild takes a description it can write to and stores the root in it, so each case
        // works on a copy.
        KeyDesc key = c.key;
        // Each case needs a name of its own, because a table built by an earlier case would make
        // the next build fail with EEXIST instead of testing the key.
        std::string name = "K" + std::to_string(n++);
        int h = isbuild(name.c_str(), c.recordLength, &key, iomInOut);
        if (c.valid) {
            EXPECT_GE(h, 0) << name << " " << iserror;
        } else {
            EXPECT_EQ(h, -1) << name;
            EXPECT_EQ(iserror, iseBadKey) << name;
        }
    }
}

TEST_F(FormatTest, DictionaryReadBackAtOpen) {
    // Two dictionary nodes: the second holds an entry with flag 32 and the two-byte type form.
    IndexImage image;
    image.recordLength = 100;
    // Both dictionary nodes are reserved before their contents exist, since the first must name
    // the second and their entries must name the roots added afterwards.
    uint32_t dict1 = image.reserve();
    uint32_t dict2 = image.reserve();
    uint32_t root1 = image.add(IndexImage::plainNode(0, {}, false));
    uint32_t root2 = image.add(IndexImage::plainNode(0, {}, true));
    image.node(dict1) = IndexImage::dictNode(IndexImage::dictEntry(root1, 0, {{0, 4, 2}}), dict2);
    // Spelled out by hand to fix the two-byte type form: flags 33 are stored as 33 >> 1 = 16, with
    // the lowest bit moved to the top of the part length (0x8000 | 8), then start 10 and type
    // 0x2000.
    std::string e2 = be16(13) + be32(root2) + std::string(1, char((32 | 1) >> 1)) +
                     be16(0x8000 | 8) + be16(10) + be16(0x2000);
    image.node(dict2) = IndexImage::dictNode(e2);
    // The count covers the entries of the whole chain of dictionary nodes, not just those of the
    // first.
    image.setHeader(dict1, 2);
    image.write(dir_, "T");

    int h = isopen("T", iomInOut);
    ASSERT_GE(h, 0) << iserror;
    IsamFile* f = isFileOf(h);
    ASSERT_EQ(f->indexCount, 2);
    const IsamIndex* second = f->index[1];
    EXPECT_EQ(second->keyDesc.flags, 33);
    EXPECT_EQ(second->keyDesc.parts[0].start, 10);
    EXPECT_EQ(second->keyDesc.parts[0].length, 8);
    EXPECT_EQ(second->keyDesc.parts[0].type, 0x2000);
    EXPECT_EQ(second->keyDesc.root, root2);
    EXPECT_EQ(second->dupWidth, 4);
    // 8 key bytes, 4 for the duplicate number and 4 for the record or node number.
    EXPECT_EQ(second->entryLength, 16);
    EXPECT_EQ(f->currentIndex, 0);
}

TEST_F(FormatTest, UserAreaRoundTripAddsToChangeCounter) {
    KeyDesc key = makeKey(0, {{0, 4, 2}});
    int h = isbuild("T", 8, &key, iomInOut);
    ASSERT_GE(h, 0);
    // Mode 1 stores the ten bytes and mode 0 fetches them; the last check shows that 2 is refused.
    // The cast is needed because one buffer parameter serves both directions.
    ASSERT_EQ(isuserarea(h, 1, const_cast<char*>("0123456789")), 0);
    std::string idx = read("T.idx");
    EXPECT_EQ(idx.substr(1008, 10), "0123456789");
    // The build left the counter at 1, as FreshTableBytes shows, so this one store accounts for
    // the 2.
    EXPECT_EQ(idx.substr(41, 4), be32(2));
    char back[10] = {};
    int other = isopen("T", iomInOut);
    ASSERT_GE(other, 0);
    ASSERT_EQ(isuserarea(other, 0, back), 0);
    EXPECT_EQ(std::string(back, 10), "0123456789");
    EXPECT_EQ(isuserarea(h, 2, back), -1);
    EXPECT_EQ(iserror, iseBadArgument);
}

TEST_F(FormatTest, LinkFilesRedirectEveryFile) {
    struct Case {
        const char* link;
        const char* target;
    };
    // Only the first line counts, with or without a line end, and a carriage return is not part of
    // the name. A target may lie in another directory, which has to exist before the build.
    const Case cases[] = {{"U\n", "U"}, {"U", "U"}, {"U\r\nrest\n", "U"}, {"sub/V\n", "sub/V"}};
    std::filesystem::create_directory("sub");
    for (const Case& c : cases) {
        dir_.write("T.lnk", c.link);
        KeyDesc key = makeKey(0, {{0, 4, 2}});
        int h = isbuild("T", 8, &key, iomInOut);
        ASSERT_GE(h, 0) << c.link << " " << iserror;
        std::string target = c.target;
        EXPECT_TRUE(std::filesystem::exists(target + ".idx"));
        EXPECT_TRUE(std::filesystem::exists(target + ".dat"));
        EXPECT_TRUE(std::filesystem::exists(target + ".lck"));
        EXPECT_FALSE(std::filesystem::exists("T.idx"));
        isclose(h);
        // Erasing goes through the link too. It must succeed for the next round, as several cases
        // share the target U and a leftover index file would stop the build.
        ASSERT_EQ(iserase("T"), 0) << iserror;
        EXPECT_FALSE(std::filesystem::exists(target + ".idx"));
    }
}

TEST_F(FormatTest, FileNamesAndTheirLimits) {
    IsamFile file;
    dir_.write("E.lnk", "\n");
    // The link's first line is empty, so the base name is empty too and only the suffix is left.
    EXPECT_EQ(isfilename(&file, "E", ifkIndex), ".idx");
    dir_.write("Z.lnk", "");
    EXPECT_EQ(isfilename(&file, "Z", ifkLock), "Z.lck");  // a link without a line is no link
    EXPECT_EQ(isfilename(&file, "A", ifkLki), "A.lki");
    // A kind without a suffix of its own gives the bare name.
    EXPECT_EQ(isfilename(&file, "A", 3), "A");

    // A link line too long for a name is refused, never cut.
    dir_.write("L.lnk", std::string(255, 'x') + "\n");
    int h = isopen("L", iomInOut);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(iserror, iseNameTooLong);
    dir_.write("L.lnk", std::string(300, 'x'));
    EXPECT_EQ(isopen("L", iomInOut), -1);
    EXPECT_EQ(iserror, iseNameTooLong);
    // A resolved name of 251 characters takes a suffix; one of 252 does not.
    dir_.write("M.lnk", std::string(252, 'y') + "\n");
    EXPECT_EQ(isopen("M", iomInOut), -1);
    EXPECT_EQ(iserror, iseNameTooLong);
    dir_.write("M.lnk", std::string(251, 'y') + "\n");
    EXPECT_EQ(isopen("M", iomInOut), -1);
    // ENOENT shows that the name passed the length check and reached the system's open: 251
    // characters and a suffix of 4 make 255.
    EXPECT_EQ(iserror, ENOENT);
    EXPECT_EQ(isdetail, int(ifkIndex) + int(iccOpen));
}

TEST_F(FormatTest, SystemErrorsCarryKindAndClass) {
    KeyDesc key = makeKey(0, {{0, 4, 2}});
    EXPECT_EQ(isopen("missing", iomInOut), -1);
    EXPECT_EQ(iserror, ENOENT);
    // The sum ifkIndex + iccOpen, as in the test above: opening a table fails first on its index
    // file.
    EXPECT_EQ(isdetail, 17);
    int h = isbuild("T", 8, &key, iomInOut);
    ASSERT_GE(h, 0);
    isclose(h);
    // Kept to prove that a refused build neither truncates nor rewrites the index file already
    // there.
    std::string before = read("T.idx");
    EXPECT_EQ(isbuild("T", 8, &key, iomInOut), -1);
    EXPECT_EQ(iserror, EEXIST);
    EXPECT_EQ(isdetail, 33);
    EXPECT_EQ(read("T.idx"), before);
}

}  // namespace
