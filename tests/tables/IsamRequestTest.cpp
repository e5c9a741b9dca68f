// The request record of the remote storage protocol, against bytes placed by hand.
#include <gtest/gtest.h>

#include <cstring>

#include "tables/IsamRequest.h"
#include "tests/tables/TablesTestSupport.h"

namespace {

// Checks the wire form of a request record and the table that pairs operation numbers with their
// words. The first test encodes a record of recognisable values, compares chosen offsets with
// bytes placed by hand, low byte first, and then decodes and encodes again to show that the bytes
// survive the round trip. The second maps numbers to words and back, including values outside the
// table.
TEST(IsamRequest, GoldenBytes) {
    IsamRequest r;
    r.rqID = 0x11223344;
    r.rq = opOpen;
    r.rt = -1;
    r.isr = 101;
    std::strcpy(r.file, "?:\\A");
    r.mode = 0x802;
    r.length = 0x01020304;
    r.nrec = 3;
    r.data[0] = 0xAA;
    r.data[1023] = 0xBB;
    r.key.SetKey(1);

    uint8_t b[IsamRequest::kSize];
    // The fill makes a byte that Encode leaves out differ from the zeros expected below.
    std::memset(b, 0xEE, sizeof b);
    r.Encode(b);
    const uint8_t head[16] = {0x44, 0x33, 0x22, 0x11, 21, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 101, 0, 0, 0};
    EXPECT_EQ(std::memcmp(b, head, sizeof head), 0);
    EXPECT_EQ(std::memcmp(b + 16, "?:\\A\0\0", 6), 0);
    EXPECT_EQ(b[16 + 519], 0);
    const uint8_t middle[12] = {0x02, 0x08, 0, 0, 0x04, 0x03, 0x02, 0x01, 3, 0, 0, 0};
    // The name runs from 16 to 535, so mode starts at 536, length at 540, nrec at 544 and the data
    // at 548; 548 + 1024 = 1572 is where the key begins.
    EXPECT_EQ(std::memcmp(b + 536, middle, sizeof middle), 0);
    EXPECT_EQ(b[548], 0xAA);
    EXPECT_EQ(b[548 + 1023], 0xBB);
    const uint8_t key[16] = {0, 0, 2, 0, 8, 0, 4, 0, 2, 0, 4, 0, 4, 0, 2, 0};
    EXPECT_EQ(std::memcmp(b + 1572, key, sizeof key), 0);
    EXPECT_EQ(b[1643], 0);  // the last byte of the key's root

    IsamRequest back;
    back.Decode(b);
    uint8_t again[IsamRequest::kSize];
    back.Encode(again);
    EXPECT_EQ(std::memcmp(b, again, sizeof b), 0);
    EXPECT_EQ(back.rqID, r.rqID);
    EXPECT_EQ(back.rt, -1);
    EXPECT_EQ(back.length, 0x01020304);
    EXPECT_STREQ(back.file, "?:\\A");
}

TEST(IsamRequest, OperationWords) {
    const struct {
        int n;
        const char* word;
    } cases[] = {{0, "ISADDINDEX"}, {21, "ISOPEN"},   {24, "ISREAD"},     {28, "ISREWCURR"},
                 {34, "ISSTART"},   {39, "ISWRITE"}, {40, "ISGETFILE"}, {41, "ISSENDFILE"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(IsamOpWord(c.n), c.word);
        EXPECT_EQ(IsamOpNumber(c.word), c.n);
    }
    for (int n = 0; n < opCount; ++n) EXPECT_EQ(IsamOpNumber(IsamOpWord(n)), n);
    EXPECT_STREQ(IsamOpWord(-1), "");
    EXPECT_STREQ(IsamOpWord(42), "");
    EXPECT_EQ(IsamOpNumber("ISNOTHING"), -1);
    EXPECT_EQ(IsamOpNumber(nullptr), -1);
}

}  // namespace
