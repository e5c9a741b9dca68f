// Several processes on one table: writers of disjoint and overlapping keys, locked increments
// that lose nothing, a reader scanning while another process inserts, lock holders killed
// with SIGKILL, and waits that end when the holder lets go. Every count is bounded and every
// wait has a time-out.

#include <csignal>
#include <random>

#include "tests/storageproof/ProofFixture.h"

using namespace proof;
using namespace st;

namespace {

using std::chrono::seconds;

constexpr int recordLength = 16;
constexpr int equalLocked = int(irmEqual) | int(ilfLock);
constexpr int equalLockedWait = equalLocked | int(ilfWait);

std::string Record(int32_t key, int32_t value) {
    std::string r(recordLength, '\0');
    stint4(key, &r[0]);
    stint4(value, &r[4]);
    stint4(key * 7 + 3, &r[8]);  // a check word, so that a torn record shows
    return r;
}

class ConcurrencyTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        KeyDesc key = makeKey(0, {{0, 4, 2}});
        int h = isbuild("C", recordLength, &key, iomInOut);
        ASSERT_GE(h, 0) << iserror;
        ASSERT_EQ(isclose(h), 0);
    }
    static void Put(int32_t key, int32_t value) {
        int h = isopen("C", iomInOut);
        std::string r = Record(key, value);
        ASSERT_EQ(iswrite(h, r.data()), 0) << iserror;
        isclose(h);
    }
    // Keys of a scan by the primary index; false when a record is torn or out of order.
    static bool Scan(int h, std::vector<int32_t>* keys) {
        KeyDesc key = makeKey(0, {{0, 4, 2}});
        std::string r(recordLength, '\0');
        if (isstart(h, &key, 0, r.data(), irmFirst) != 0) return false;
        keys->clear();
        while (isread(h, r.data(), irmNext) == 0) {
            int32_t k = ldint4(&r[0]);
            if (ldint4(&r[8]) != k * 7 + 3) return false;
            if (!keys->empty() && keys->back() >= k) return false;
            keys->push_back(k);
        }
        return iserror == iseEndOfFile;
    }
};

TEST_F(ConcurrencyTest, WritersOfDisjointAndOverlappingKeys) {
    constexpr int writers = 4, own = 150, shared = 40;
    std::vector<std::unique_ptr<Child>> children;
    for (int w = 0; w < writers; ++w)
        children.push_back(std::make_unique<Child>([w] {
            int h = isopen("C", iomInOut);
            if (h < 0) return 2;
            for (int i = 0; i < own + shared; ++i) {
                // Every fourth write, while they last, goes for a key that every writer wants.
                bool mine = i % 4 != 0 || i / 4 >= shared;
                int32_t key = mine ? 1000 * (w + 1) + i : 100000 + i / 4;
                std::string r = Record(key, w);
                if (iswrite(h, r.data()) != 0 && (mine || iserror != iseDuplicate)) return 3;
            }
            return isclose(h) == 0 ? 0 : 4;
        }));
    for (auto& child : children) EXPECT_EQ(child->wait(seconds(60)), 0);

    int h = isopen("C", iomInOut);
    ASSERT_GE(h, 0);
    std::vector<int32_t> keys;
    ASSERT_TRUE(Scan(h, &keys));
    size_t sharedWritten = 0;
    for (int32_t k : keys) sharedWritten += k >= 100000;
    EXPECT_EQ(keys.size() - sharedWritten, size_t(writers) * own);
    EXPECT_EQ(sharedWritten, size_t(shared));
    isclose(h);
    EXPECT_TRUE(TableIsClean("C"));
}

TEST_F(ConcurrencyTest, LockedIncrementsLoseNothing) {
    Put(1, 0);
    constexpr int workers = 4, rounds = 60;
    // Manual locking (a read that locks and waits, closing releases) and automatic locking.
    for (int mode : {iomInOut | iomManualLock, iomInOut | iomAutoLock}) {
        std::vector<std::unique_ptr<Child>> children;
        for (int w = 0; w < workers; ++w)
            children.push_back(std::make_unique<Child>([mode] {
                for (int i = 0; i < rounds; ++i) {
                    int h = isopen("C", mode);
                    if (h < 0) return 2;
                    std::string r = Record(1, 0);
                    int lock = (mode & iomAutoLock) ? 0 : int(ilfLock) | int(ilfWait);
                    if (isread(h, r.data(), irmEqual | lock) != 0) return 3;
                    int32_t value = ldint4(&r[4]);
                    stint4(value + 1, &r[4]);
                    if (isrewrite(h, r.data()) != 0) return 4;
                    if (isclose(h) != 0) return 5;
                }
                return 0;
            }));
        for (auto& child : children) EXPECT_EQ(child->wait(seconds(60)), 0);
    }
    int h = isopen("C", iomInOut);
    std::string r = Record(1, 0);
    ASSERT_EQ(isread(h, r.data(), irmEqual), 0);
    EXPECT_EQ(ldint4(&r[4]), 2 * workers * rounds);
    isclose(h);
    EXPECT_TRUE(TableIsClean("C"));
}

TEST_F(ConcurrencyTest, AReaderScansWhileAnotherProcessInserts) {
    constexpr int records = 400;
    Barrier started;
    Child writer([&] {
        int h = isopen("C", iomInOut);
        if (h < 0) return 2;
        std::vector<int32_t> order(records);
        for (int i = 0; i < records; ++i) order[size_t(i)] = i * 3;
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        started.signal();
        for (int32_t key : order) {
            std::string r = Record(key, 0);
            if (iswrite(h, r.data()) != 0) return 3;
        }
        return isclose(h) == 0 ? 0 : 4;
    });
    ASSERT_TRUE(started.await());
    Child reader([&] {
        int h = isopen("C", iomInput);
        if (h < 0) return 2;
        std::vector<int32_t> keys;
        size_t seen = 0;
        for (int scan = 0; scan < 2000 && seen < size_t(records); ++scan) {
            if (!Scan(h, &keys)) return 3;
            if (keys.size() < seen) return 4;  // a record written before has gone
            seen = keys.size();
        }
        return seen == size_t(records) ? 0 : 5;
    });
    EXPECT_EQ(writer.wait(seconds(60)), 0);
    EXPECT_EQ(reader.wait(seconds(60)), 0);
    EXPECT_TRUE(TableIsClean("C"));
}

// A process killed while it holds a record lock loses the lock with its descriptors.
TEST_F(ConcurrencyTest, ARecordLockDiesWithItsHolder) {
    Put(5, 0);
    Barrier locked;
    {
        Child holder([&] {
            int h = isopen("C", iomInOut);
            std::string r = Record(5, 0);
            if (h < 0 || isread(h, r.data(), equalLocked) != 0) return 2;
            locked.signal();
            sleep(60);
            return 0;
        });
        ASSERT_TRUE(locked.await());
        Child refused([] {
            int h = isopen("C", iomInOut);
            std::string r = Record(5, 1);
            if (isread(h, r.data(), equalLocked) != -1 || iserror != iseRecordLocked) return 2;
            return isrewrite(h, r.data()) == -1 && iserror == iseRecordLocked ? 0 : 3;
        });
        EXPECT_EQ(refused.wait(), 0);
    }  // the holder is killed with SIGKILL here
    Child after([] {
        int h = isopen("C", iomInOut);
        std::string r = Record(5, 9);
        if (isread(h, r.data(), equalLocked) != 0) return 2;
        stint4(9, &r[4]);
        return isrewrite(h, r.data()) == 0 ? 0 : 3;
    });
    EXPECT_EQ(after.wait(), 0);
    EXPECT_TRUE(TableIsClean("C"));
}

TEST_F(ConcurrencyTest, AWaitForARecordEndsWhenTheHolderCloses) {
    Put(5, 0);
    Barrier locked, release, waiting;
    Child holder([&] {
        int h = isopen("C", iomInOut);
        std::string r = Record(5, 0);
        if (h < 0 || isread(h, r.data(), equalLocked) != 0) return 2;
        locked.signal();
        if (!release.await(seconds(30))) return 3;
        stint4(1, &r[4]);
        if (isrewrite(h, r.data()) != 0) return 4;
        return isclose(h) == 0 ? 0 : 5;
    });
    ASSERT_TRUE(locked.await());
    Child waiter([&] {
        int h = isopen("C", iomInOut);
        std::string r = Record(5, 0);
        waiting.signal();
        if (isread(h, r.data(), equalLockedWait) != 0) return 2;
        // The wait ended after the holder's rewrite: the record read is the new one.
        return ldint4(&r[4]) == 1 ? 0 : 3;
    });
    ASSERT_TRUE(waiting.await());
    usleep(100 * 1000);
    EXPECT_TRUE(waiter.running()) << "the read did not wait for the lock";
    release.signal();
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_EQ(waiter.wait(), 0);
}

// A process killed while it holds the table exclusively leaves no lock behind: an open that
// waited for it goes on, and the table can be had exclusively again.
TEST_F(ConcurrencyTest, AnExclusiveOpenDiesWithItsHolder) {
    Barrier opened, waiting;
    std::unique_ptr<Child> holder = std::make_unique<Child>([&] {
        if (isopen("C", iomInOut | iomExclusive) < 0) return 2;
        opened.signal();
        sleep(60);
        return 0;
    });
    ASSERT_TRUE(opened.await());
    Child waiter([&] {
        waiting.signal();
        int h = isopen("C", iomInOut);
        return h >= 0 && isclose(h) == 0 ? 0 : 1;
    });
    ASSERT_TRUE(waiting.await());
    usleep(100 * 1000);
    EXPECT_TRUE(waiter.running()) << "the open did not wait for the exclusive holder";
    holder.reset();  // SIGKILL
    EXPECT_EQ(waiter.wait(), 0);
    Child after([] { return isopen("C", iomInOut | iomExclusive) >= 0 ? 0 : 1; });
    EXPECT_EQ(after.wait(), 0);
    EXPECT_TRUE(TableIsClean("C"));
}

}  // namespace
