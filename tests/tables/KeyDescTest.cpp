// Key layouts of the program and the two forms of a key description: in place for the engine,
// field by field on the wire.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "storage/isam.h"
#include "tables/KeyDesc.h"
#include "tests/tables/TablesTestSupport.h"

namespace {

struct Layout {
    int n;
    int flags;
    std::vector<KeyDesc::Part> parts;
};

const Layout kLayouts[] = {
    {0, 0, {{4, 4, 2}}},
    {1, 0, {{8, 4, 2}, {4, 4, 2}}},
    {2, 0, {{8, 24, 7}, {4, 4, 2}}},
    {3, 0, {{8, 4, 2}, {12, 24, 7}}},
    {10, 14, {{4, 128, 7}}},
};

TEST(KeyDesc, LayoutsOfTheProgram) {
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.n);
        KeyDesc key(32);
        key.AddPart(100, 8, 0);  // whatever was there before goes
        key.AddPart(200, 8, 0);
        key.AddPart(300, 8, 0);
        EXPECT_EQ(key.SetKey(layout.n), static_cast<int>(layout.parts.size()));
        EXPECT_EQ(key.flags, layout.flags);
        ASSERT_EQ(key.nparts, static_cast<int>(layout.parts.size()));
        for (size_t i = 0; i < layout.parts.size(); ++i) {
            EXPECT_EQ(key.parts[i].start, layout.parts[i].start);
            EXPECT_EQ(key.parts[i].length, layout.parts[i].length);
            EXPECT_EQ(key.parts[i].type, layout.parts[i].type);
        }
        EXPECT_EQ(key.parts[2].start, 0);
    }
}

TEST(KeyDesc, UnknownLayoutsAndTheTenPartLimit) {
    KeyDesc key;
    for (int n : {-1, 4, 5, 6, 7, 8, 9, 11, 100}) EXPECT_EQ(key.SetKey(n), -1) << n;

    for (int i = 0; i < KeyDesc::kMaxParts; ++i) EXPECT_EQ(key.AddPart(i, 1, 0), 0);
    EXPECT_EQ(key.AddPart(99, 1, 0), -1);
    EXPECT_EQ(key.nparts, 10);
    EXPECT_EQ(key.parts[9].start, 9);
    EXPECT_EQ(key.root, 0);  // the eleventh part wrote nothing beyond the parts
}

TEST(KeyDesc, PartLengths) {
    const int cases[][2] = {{21, 24}, {128, 128}, {130, 128}, {8, 8}, {256, 128}, {1, 4}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(KeyDesc::PartLength(c[0]), c[1]) << c[0];
}

TEST(KeyDesc, ClearZeroesEveryByte) {
    KeyDesc key;
    std::memset(static_cast<void*>(&key), 0xAB, sizeof key);
    key.Clear(14);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&key);
    EXPECT_EQ(b[0], 14);
    for (size_t i = 1; i < sizeof key; ++i) EXPECT_EQ(b[i], 0) << i;
}

// The engine reads the description in place: the bytes of layout 1 as computed by hand.
TEST(KeyDesc, InPlaceBytesOfLayoutOne) {
    KeyDesc key;
    key.SetKey(1);
    const uint8_t expected[16] = {0, 0, 2, 0, 8, 0, 4, 0, 2, 0, 4, 0, 4, 0, 2, 0};
    EXPECT_EQ(std::memcmp(&key, expected, sizeof expected), 0);
}

TEST(KeyDesc, WireFormGoldenBytesAndBack) {
    KeyDesc key;
    key.SetKey(10);
    key.keyLength = 0x0105;
    key.root = 0x01020304;
    uint8_t wire[72];
    std::memset(wire, 0xEE, sizeof wire);
    key.Encode(wire);
    const uint8_t head[10] = {14, 0, 1, 0, 4, 0, 128, 0, 7, 0};
    EXPECT_EQ(std::memcmp(wire, head, sizeof head), 0);
    for (int i = 10; i < 64; ++i) EXPECT_EQ(wire[i], 0) << i;
    const uint8_t tail[8] = {0x05, 0x01, 0, 0, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::memcmp(wire + 64, tail, sizeof tail), 0);

    KeyDesc back;
    back.Decode(wire);
    EXPECT_EQ(std::memcmp(&back, &key, sizeof key), 0);
}

// The engine takes the program's description as it stands and stores the new root in it.
class KeyDescEngine : public tt::DriveRoot {};

TEST_F(KeyDescEngine, BuildTakesLayoutOneAndStoresTheRoot) {
    KeyDesc key;
    key.SetKey(1);
    std::string base = (dir / "USERS").string();
    int handle = isbuild(base.c_str(), 148, &key, iomInOut);
    ASSERT_GE(handle, 0) << iserror;
    int32_t root;
    std::memcpy(&root, reinterpret_cast<const uint8_t*>(&key) + 56, 4);
    EXPECT_GT(root, 0);
    EXPECT_EQ(isclose(handle), 0);
}

}  // namespace
