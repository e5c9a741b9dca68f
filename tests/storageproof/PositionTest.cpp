// Positions kept across changes made by other handles and by the handle itself, found by the
// random runs.

#include <algorithm>
#include <functional>
#include <map>
#include <random>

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
    int32_t readKey(int mode, int32_t key = 0) {
        char r[8] = {};
        stint4(key, r);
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

// After a search that found nothing the handle stands at the searched key's place (25), past
// which the record that was current (30, number 3) is the one to step over. Another handle
// deletes that record and writes 27, which takes number 3 at once and the entry just after the
// place: it has the old current record's numbers, not its key, and is read, not stepped over.
TEST_F(PositionTest, AfterAFailedSearchANumberReusedAtOnceIsNotTakenForTheCurrentRecord) {
    for (bool otherProcess : {false, true}) {
        SCOPED_TRACE(otherProcess ? "another process" : "another handle");
        for (int32_t k : {40, 50}) ASSERT_EQ(write(h_, k), 0);
        EXPECT_EQ(readKey(irmEqual, 30), 30);
        EXPECT_EQ(isrecord, 3);
        EXPECT_EQ(readKey(irmEqual, 25), -iseNotFound);
        auto change = [&] {
            int other = isopen("P", iomInOut);
            char r[8] = {};
            stint4(30, r);
            if (other < 0 || isdelete(other, r) != 0 || write(other, 27) != 0 || isrecord != 3) return 1;
            return isclose(other) == 0 ? 0 : 2;
        };
        if (otherProcess) {
            Child child(change);
            ASSERT_EQ(child.wait(), 0);
        } else {
            ASSERT_EQ(change(), 0);
        }
        EXPECT_EQ(readKey(irmNext), 27);
        EXPECT_EQ(readKey(irmNext), 40);
        EXPECT_TRUE(TableIsClean("P"));
        ASSERT_EQ(isclose(h_), 0);
        ASSERT_EQ(iserase("P"), 0);
        h_ = isbuild("P", 8, &key_, iomInOut);
        ASSERT_GE(h_, 0);
        for (int32_t k : {10, 20, 30}) ASSERT_EQ(write(h_, k), 0);
    }
}

// A loop that reads a table in the order of a key and gives each record it meets a new key in
// that order, passing over the records it has changed already, meets every record once: its
// own rewrites never move it past a record it has not read, nor back onto one it has.
class RewriteLoopTest : public StorageTest {
protected:
    static constexpr int length = 16;
    static constexpr uint32_t count = 300;

    // 0-3 primary key, 4-7 a name with duplicates (four digits), 8-15 "o" or "d" (done) and the
    // record's identity.
    static std::string record(int32_t key, int32_t name, char state, uint32_t id) {
        char r[length + 1];
        stint4(key, r);
        snprintf(r + 4, sizeof r - 4, "%04d%c%07u", int(name), state, unsigned(id));
        return std::string(r, length);
    }
    static int32_t keyOf(const std::string& r) { return ldint4(r.data()); }
    static int32_t nameOf(const std::string& r) { return std::stoi(r.substr(4, 4)); }
    static uint32_t idOf(const std::string& r) { return uint32_t(std::stoul(r.substr(9, 7))); }

    KeyDesc primary_ = makeKey(0, {{0, 4, iktInt4}});
    KeyDesc names_ = makeKey(1, {{4, 4, iktChar}});
};

TEST_F(RewriteLoopTest, EveryRecordIsMetOnce) {
    std::vector<uint32_t> shuffled(count);
    for (uint32_t i = 0; i < count; ++i) shuffled[i] = i + 1;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(20270103u));
    const int32_t n = int32_t(count);
    struct Case {
        const char* what;
        bool byName;                          // read by the names, rewrite by primary key
        std::function<int32_t(int32_t)> to;  // the new key of the record with identity i
    };
    const Case cases[] = {
        {"keys past the next record", false, [](int32_t i) { return 10 * i + 15; }},
        {"keys just past their own", false, [](int32_t i) { return 10 * i + 5; }},
        {"keys just before their own", false, [](int32_t i) { return 10 * i - 5; }},
        {"keys past the end, reversed", false, [=](int32_t i) { return 10 * (2 * n + 1 - i) + 5; }},
        {"keys before the start", false, [=](int32_t i) { return 10 * (i - n) - 5; }},
        {"keys shuffled", false, [&](int32_t i) { return 10 * int32_t(shuffled[size_t(i - 1)]) + 5; }},
        {"names past the next record", true, [](int32_t i) { return 10 * i + 15; }},
        {"names just past their own", true, [](int32_t i) { return 10 * i + 5; }},
        {"names just before their own", true, [](int32_t i) { return 10 * i - 5; }},
        {"names past the end, reversed", true, [=](int32_t i) { return 10 * (2 * n + 1 - i) + 5; }},
        {"names shuffled", true, [&](int32_t i) { return 10 * int32_t(shuffled[size_t(i - 1)]) + 5; }},
        {"names of the next record", true, [](int32_t i) { return 10 * (i + 1); }},
        {"one name for all, half-way", true, [=](int32_t) { return 10 * (n / 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int h = isbuild("L", length, &primary_, iomInOut);
        ASSERT_GE(h, 0);
        ASSERT_EQ(isaddindex(h, &names_), 0);
        for (uint32_t i = 1; i <= count; ++i)
            ASSERT_EQ(iswrite(h, record(int32_t(10 * i), int32_t(10 * i), 'o', i).data()), 0);
        std::string r(length, '\0');
        ASSERT_EQ(isstart(h, c.byName ? &names_ : &primary_, 0, r.data(), irmFirst), 0);
        std::map<uint32_t, int> met;
        uint32_t reads = 0;
        while (isread(h, r.data(), irmNext) == 0 && ++reads <= 3 * count) {
            if (r[8] == 'd') continue;
            const uint32_t id = idOf(r);
            ++met[id];
            const int32_t to = c.to(int32_t(id));
            if (c.byName) {
                ASSERT_EQ(isrewrite(h, record(keyOf(r), to, 'd', id).data()), 0) << iserror;
            } else {
                ASSERT_EQ(isrewcurr(h, record(to, nameOf(r), 'd', id).data()), 0) << iserror;
            }
        }
        EXPECT_EQ(iserror, iseEndOfFile);
        uint32_t once = 0;
        for (const auto& [id, times] : met) once += times == 1;
        EXPECT_EQ(met.size(), count);
        EXPECT_EQ(once, count);
        EXPECT_TRUE(TableIsClean("L"));
        ASSERT_EQ(isclose(h), 0);
        ASSERT_EQ(iserase("L"), 0);
    }
}

}  // namespace
