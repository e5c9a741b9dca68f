// Positions kept across changes made by other handles, found by the random runs.

#include "tests/storageproof/ProofFixture.h"

using namespace proof;
using namespace st;

namespace {

class PositionTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        h_ = isbuild("P", 8, &key_, iomInOut);
        ASSERT_GE(h_, 0) << iserror;
        for (int32_t k : {10, 20, 30}) ASSERT_EQ(write(h_, k), 0);
    }
    int write(int h, int32_t key) {
        char r[8] = {};
        stint4(key, r);
        return iswrite(h, r);
    }
    int32_t readKey(int mode) {
        char r[8] = {};
        return isread(h_, r, mode) == 0 ? ldint4(r) : -iserror;
    }

    KeyDesc key_ = makeKey(0, {{0, 4, 2}});
    int h_ = -1;
};

TEST_F(PositionTest, NextAfterTheCurrentRecordWasDeletedReturnsTheRecordThatFollowed) {
    EXPECT_EQ(readKey(irmFirst), 10);
    EXPECT_EQ(readKey(irmNext), 20);
    ASSERT_EQ(isdelcurr(h_), 0);
    int other = isopen("P", iomInOut);
    ASSERT_EQ(write(other, 5), 0);
    EXPECT_EQ(readKey(irmNext), 30);
    EXPECT_EQ(readKey(irmPrevious), 10);
}

// The current record (20, number 2) is deleted and its number reused at once by a record that
// falls just after its place (25). The entry found at the place has the current one's record
// and duplicate numbers, but not its key: it is another record, returned and not stepped over.
TEST_F(PositionTest, ANumberReusedJustAfterTheDeletedCurrentRecordIsNotSkipped) {
    EXPECT_EQ(readKey(irmFirst), 10);
    EXPECT_EQ(readKey(irmNext), 20);
    ASSERT_EQ(isdelcurr(h_), 0);
    int other = isopen("P", iomInOut);
    ASSERT_EQ(write(other, 25), 0);
    ASSERT_EQ(isrecord, 2);
    EXPECT_EQ(readKey(irmNext), 25);
    EXPECT_EQ(readKey(irmNext), 30);
}

}  // namespace
