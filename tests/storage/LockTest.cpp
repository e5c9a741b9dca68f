// Locks between processes and between handles of one process: the lock file's ranges as
// another process sees them, owner ids, waits that end, and conflicts answered at once.

#include <memory>

#include "storage/isidxio.h"
#include "storage/islock.h"
#include "storage/issystem.h"
#include "tests/storage/StorageFixture.h"
#include "tools/ischeck/IsCheck.h"

using namespace std::chrono_literals;
using namespace st;

namespace {

// Each test starts with a closed table T whose lock file has handed out one owner id. The first
// open in a test therefore gets id 5 and the second id 6, and the byte offsets tested below depend
// on this.
class LockTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        KeyDesc key = makeKey(0, {{0, 4, 2}});
        int h = isbuild("T", 8, &key, iomInOut);
        ASSERT_GE(h, 0);
        isclose(h);  // the builder took owner id 4
    }
    bool locked(int64_t offset, int64_t length = 1) {
        return lockedFromOutside((dir_ / "T.lck").string(), offset, length);
    }
    // The lock file begins with a big-endian counter holding the owner id given out last.
    uint32_t counter() { return getBe32(read("T.lck"), 0); }
    IsamFile* fileOf(int h) { return isFileOf(h); }
    // A refused lock is an answer, not an error: inOp still returns 0 and the result is false.
    bool lockRecord(int h, uint32_t n, bool wait) {
        bool got = false;
        EXPECT_EQ(inOp(isFileOf(h), [&] { got = ilockrec(isFileOf(h), n, wait); }), 0);
        return got;
    }
};

// The builder had id 4, so this open gets 5 and the child's gets 6. With the counter at 0x1FFFFFFF
// the next id is 4 and not 0x20000000, so ids stay clear of bytes 0 to 3.
TEST_F(LockTest, OwnerIdsCountUpInTheLockFileAndWrapToFour) {
    int h = isopen("T", iomInOut);
    ASSERT_GE(h, 0);
    EXPECT_EQ(isFileOf(h)->lockId, 5);
    Child other([] { return isopen("T", iomInOut) >= 0 ? isFileOf(0)->lockId : 0; });
    EXPECT_EQ(other.wait(), 6);
    EXPECT_EQ(counter(), 6u);

    dir_.write("T.lck", be32(0x1FFFFFFF));
    int again = isopen("./T", iomInOut);
    ASSERT_GE(again, 0);
    EXPECT_EQ(isFileOf(again)->lockId, 4);
    EXPECT_EQ(counter(), 4u);
}

// The open lock lies at the offset equal to the owner id, so id 5 locks byte 5 and leaves its
// neighbours free. Closing the handle releases it.
TEST_F(LockTest, TheSharedOpenLockIsOneByteAtTheOwnerId) {
    int h = isopen("T", iomInOut);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(locked(5));
    EXPECT_FALSE(locked(4));
    EXPECT_FALSE(locked(6));
    EXPECT_FALSE(locked(0, 4));
    EXPECT_FALSE(locked(ilkUpdateBase, ilkLevelLength));  // no update lock between calls
    isclose(h);
    EXPECT_FALSE(locked(5));
}

TEST_F(LockTest, ExclusiveOpenIsRefusedAtOnceWhileAnotherProcessHasTheTable) {
    int h = isopen("T", iomInOut);
    ASSERT_GE(h, 0);
    Child other([] { return isopen("T", iomInOut | iomExclusive) >= 0 ? 0 : iserror; });
    // The time limit keeps a child that waits instead of answering from hanging the test.
    EXPECT_EQ(other.wait(5s), iseFileLocked);
}

TEST_F(LockTest, ASharedOpenWaitsUntilTheExclusiveHolderCloses) {
    int h = isopen("T", iomInOut | iomExclusive);
    ASSERT_GE(h, 0);
    // An exclusive open covers the whole level range, so it conflicts with a shared open whatever
    // owner id that one gets.
    EXPECT_TRUE(locked(0, ilkLevelLength));
    Barrier started;
    Child other([&] {
        // Signalled before the open, because the open itself is expected to block.
        started.signal();
        return isopen("T", iomInOut) >= 0 ? 0 : iserror;
    });
    ASSERT_TRUE(started.await());
    // Gives the child time to reach the lock. Without the pause, running() could be true merely
    // because the child had not tried yet.
    usleep(300 * 1000);
    EXPECT_TRUE(other.running());
    isclose(h);
    EXPECT_EQ(other.wait(5s), 0);
}

// With classic fcntl locks, closing any descriptor of a file drops all locks the process has on
// that file. Closing a must take away byte 5 and record 8 but leave b its byte 6 and record 9.
TEST_F(LockTest, LocksOfOneGroupSurviveTheClosingOfAnothersDescriptors) {
    int a = isopen("T", iomInOut);    // id 5
    int b = isopen("./T", iomInOut);  // same files, its own descriptors: id 6
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(isFileOf(a)->lockFd, isFileOf(b)->lockFd);
    ASSERT_TRUE(lockRecord(b, 9, false));
    ASSERT_TRUE(lockRecord(a, 8, false));
    isclose(a);
    EXPECT_FALSE(locked(5));
    EXPECT_FALSE(locked(ilkRecordBase + 8));
    EXPECT_TRUE(locked(6));
    EXPECT_TRUE(locked(ilkRecordBase + 9));
}

// The holder is the same process, so a real wait could not end: the code that would release the
// lock is the code waiting. Both cases run in a child with a time limit, so a wait would show as a
// failed expectation.
TEST_F(LockTest, AWaitAgainstAnotherGroupOfThisProcessIsAnsweredAtOnce) {
    Child exclusive([] {
        if (isopen("T", iomInOut | iomExclusive) < 0) return 1;
        return isopen("./T", iomInOut) >= 0 ? 0 : iserror;
    });
    EXPECT_EQ(exclusive.wait(5s), iseFileLocked);

    Child record([] {
        int a = isopen("T", iomInOut);
        int b = isopen("./T", iomInOut);
        bool got = false;
        // Exit code 1 means that the preparation failed, 2 that the second group was wrongly given
        // the record, and 0 that it was refused.
        if (inOp(isFileOf(a), [&] { got = ilockrec(isFileOf(a), 7, false); }) || !got) return 1;
        inOp(isFileOf(b), [&] { got = ilockrec(isFileOf(b), 7, true); });
        return got ? 2 : 0;
    });
    EXPECT_EQ(record.wait(5s), 0);
}

// Both handles belong to one process, so the lock file alone cannot tell which of them holds
// record 7. iholdsrec and irecfree must answer per handle: the record is held by a and not by b,
// and it is free for a but not for b.
TEST_F(LockTest, RecordLocksBetweenTwoHandlesOfOneTable) {
    int a = isopen("T", iomInOut);
    int b = isopen("T", iomInOut);
    ASSERT_TRUE(lockRecord(a, 7, false));
    EXPECT_TRUE(locked(ilkRecordBase + 7));
    EXPECT_FALSE(lockRecord(b, 7, true));  // the same process: refused, not awaited
    IsamFile* fa = isFileOf(a);
    IsamFile* fb = isFileOf(b);
    EXPECT_TRUE(iholdsrec(fa, 7));
    EXPECT_FALSE(iholdsrec(fb, 7));
    // Starts as true so that the expected false has to come from the call.
    bool free = true;
    inOp(fb, [&] { free = irecfree(fb, 7); });
    EXPECT_FALSE(free);
    inOp(fa, [&] { free = irecfree(fa, 7); });
    EXPECT_TRUE(free);
    EXPECT_TRUE(lockRecord(b, 8, false));

    inOp(fa, [&] { iunlockrec(fa, 7); });
    EXPECT_FALSE(locked(ilkRecordBase + 7));
    EXPECT_TRUE(lockRecord(b, 7, false));
    // Releases both records b holds, 7 and 8, in one call.
    inOp(fb, [&] { iunlockall(fb); });
    EXPECT_FALSE(locked(ilkRecordBase + 7));
    EXPECT_FALSE(locked(ilkRecordBase + 8));
}

TEST_F(LockTest, RecordLocksBetweenProcesses) {
    int a = isopen("T", iomInOut);
    ASSERT_TRUE(lockRecord(a, 7, false));
    Child refused([] {
        int h = isopen("T", iomInOut);
        // Starts as true, so an error that skips the assignment counts as a failure and not as the
        // expected refusal. The waiting child below starts from false for the same reason.
        bool got = true;
        inOp(isFileOf(h), [&] { got = ilockrec(isFileOf(h), 7, false); });
        return got ? 1 : 0;
    });
    EXPECT_EQ(refused.wait(5s), 0);

    Barrier started;
    Child waiting([&] {
        int h = isopen("T", iomInOut);
        // Signalled after the open and before the lock, so the parent's pause covers the record
        // lock and not the opening of the table.
        started.signal();
        bool got = false;
        inOp(isFileOf(h), [&] { got = ilockrec(isFileOf(h), 7, true); });
        return got ? 0 : 1;
    });
    ASSERT_TRUE(started.await());
    usleep(200 * 1000);
    EXPECT_TRUE(waiting.running());
    // Releasing the record is what lets the child's wait end with the lock granted.
    inOp(isFileOf(a), [&] { iunlockrec(isFileOf(a), 7); });
    EXPECT_EQ(waiting.wait(5s), 0);
}

// A rewrite or delete goes on unless another owner holds the record's lock: another handle of
// the table, a handle of this process with its own descriptors, or another process, whether it
// holds that record or every record. A lock of another record, a lock released again and the
// handle's own lock stop nothing.
TEST_F(LockTest, ARewriteOrDeleteWaitsForNoLockButAnothersOfItsRecord) {
    enum Holder { nobody, self, sameTable, ownDescriptors, process };
    struct Case {
        const char* what;
        Holder holder;
        uint32_t record;  // the record held; 0: every record
        bool release;     // the holder lets it go before the rewrite
        bool refused;
    };
    const Case cases[] = {
        {"nobody", nobody, 0, false, false},
        {"this handle", self, 2, false, false},
        {"another handle of the table", sameTable, 2, false, true},
        {"another handle of the table, another record", sameTable, 3, false, false},
        {"a handle with its own descriptors", ownDescriptors, 2, false, true},
        {"a handle with its own descriptors, released", ownDescriptors, 2, true, false},
        {"another process", process, 2, false, true},
        {"another process, another record", process, 3, false, false},
        {"another process, every record", process, 0, false, true},
        {"another process, released", process, 2, true, false},
    };
    auto record = [](int32_t key, char text) {
        std::string r(8, text);
        stint4(key, r.data());
        return r;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int h = isopen("T", iomInOut);
        ASSERT_GE(h, 0);
        for (int32_t key : {10, 20, 30}) ASSERT_EQ(iswrite(h, record(key, 'a').data()), 0);
        auto hold = [&](int holder) {
            bool got = false;
            IsamFile* file = isFileOf(holder);
            inOp(file, [&] {
                got = c.record ? ilockrec(file, c.record, false) : ilockall(file);
                if (c.release) iunlockall(file);
            });
            return got;
        };
        int other = -1;
        Barrier held, done;
        std::unique_ptr<Child> child;
        if (c.holder == self) {
            ASSERT_TRUE(hold(h));
        } else if (c.holder == sameTable || c.holder == ownDescriptors) {
            other = isopen(c.holder == sameTable ? "T" : "./T", iomInOut);
            ASSERT_TRUE(hold(other));
        } else if (c.holder == process) {
            child = std::make_unique<Child>([&] {
                int o = isopen("T", iomInOut);
                if (o < 0 || !hold(o)) return 1;
                held.signal();
                done.await();
                return 0;
            });
            ASSERT_TRUE(held.await());
        }
        const int want = c.refused ? -1 : 0;
        EXPECT_EQ(isrewrite(h, record(20, 'b').data()), want);
        EXPECT_EQ(iserror, c.refused ? iseRecordLocked : 0);
        EXPECT_EQ(isdelete(h, record(20, 'b').data()), want);
        EXPECT_EQ(iserror, c.refused ? iseRecordLocked : 0);
        if (child) {
            done.signal();
            EXPECT_EQ(child->wait(), 0);
        }
        if (other >= 0) {
            ASSERT_EQ(isclose(other), 0);
        }
        ASSERT_EQ(isclose(h), 0);
        ischeck::CheckResult checked = ischeck::CheckTable("T");
        EXPECT_TRUE(checked.clean()) << checked.report();
        KeyDesc key = makeKey(0, {{0, 4, 2}});
        ASSERT_EQ(iserase("T"), 0);
        ASSERT_EQ(isbuild("T", 8, &key, iomInOut), 0);
        ASSERT_EQ(isclose(0), 0);
    }
}

// Raising the lock covers the whole level range, here seen at byte 100 and bytes 0 to 3. Lowering
// it must free everything on both sides of byte 5: bytes 0 to 4, and from 6 to the end of the
// range.
TEST_F(LockTest, RaisingAndLoweringTheOpenLockKeepsTheOwnByte) {
    int h = isopen("T", iomInOut);
    IsamFile* f = isFileOf(h);
    ASSERT_EQ(inOp(f, [&] { iexcllock(f); }), 0);
    EXPECT_TRUE(locked(100));
    EXPECT_TRUE(locked(0, 4));
    ASSERT_EQ(inOp(f, [&] { isharelock(f); }), 0);
    EXPECT_TRUE(locked(5));
    EXPECT_FALSE(locked(0, 5));
    EXPECT_FALSE(locked(6, ilkLevelLength - 6));
    EXPECT_EQ(f->lockState & (ilsSharedOpen | ilsExclusiveOpen), ilsSharedOpen);

    // Refused while another process has the table open: the shared byte is still ours.
    Barrier opened, done;
    Child other([&] {
        if (isopen("T", iomInOut) < 0) return 1;
        opened.signal();
        // Keeps the child's table open until the parent has tried to raise its lock; if the child
        // left early, the attempt could succeed.
        done.await();
        return 0;
    });
    ASSERT_TRUE(opened.await());
    EXPECT_EQ(inOp(f, [&] { iexcllock(f); }), iseFileLocked);
    EXPECT_TRUE(locked(5));
    EXPECT_EQ(f->lockState & (ilsSharedOpen | ilsExclusiveOpen), ilsSharedOpen);
    done.signal();
    EXPECT_EQ(other.wait(), 0);
}

// Raising through b succeeds although a has the table open, since both are in one group. The
// raised range also covers a's byte 5, so lowering must leave bytes 5 and 6 both locked; keeping
// b's byte alone would let another process open exclusively while a is still open.
TEST_F(LockTest, LoweringTheOpenLockKeepsTheGroupsOtherBytes) {
    int a = isopen("T", iomInOut);  // id 5, the group's open lock
    int b = isopen("T", iomInOut);
    IsamFile* fb = isFileOf(b);
    ASSERT_EQ(inOp(fb, [&] { iexcllock(fb); }), 0);
    ASSERT_EQ(inOp(fb, [&] { isharelock(fb); }), 0);
    EXPECT_EQ(fb->lockId, 6);
    EXPECT_TRUE(locked(5));
    EXPECT_TRUE(locked(6));
    EXPECT_FALSE(locked(7, 100));
    (void)a;
}

// The open lock already keeps other processes out, so the record counts as held without a byte in
// the lock file or an entry in recordLocks, where 0 marks a free slot.
TEST_F(LockTest, AnExclusiveHandleNeedsNoRecordLocks) {
    int h = isopen("T", iomInOut | iomExclusive);
    IsamFile* f = isFileOf(h);
    EXPECT_TRUE(lockRecord(h, 7, true));
    EXPECT_TRUE(iholdsrec(f, 7));
    EXPECT_FALSE(locked(ilkRecordBase + 7));
    for (uint32_t n : f->recordLocks) EXPECT_EQ(n, 0u);
}

// A mode change may switch between automatic and manual locking. It may not enter or leave
// exclusive mode, nor turn to or from read-only.
TEST_F(LockTest, ModeChanges) {
    struct Case {
        int openMode;
        int newMode;
        int result;
    };
    const Case cases[] = {
        {iomInOut, iomAutoLock, 0},
        {iomInOut, iomManualLock, 0},
        {iomInOut, iomExclusive, iseBadArgument},
        {iomInOut | iomExclusive, iomManualLock, iseBadArgument},
        {iomInOut, iomReadOnly, iseBadArgument},
        {iomInput | iomReadOnly, iomManualLock, iseBadArgument},
    };
    for (const Case& c : cases) {
        int h = isopen("T", c.openMode);
        ASSERT_GE(h, 0);
        int result = issetmode(h, c.newMode);
        // iserror is looked at only when the call failed.
        EXPECT_EQ(result == 0 ? 0 : iserror, c.result) << c.openMode << " -> " << c.newMode;
        int mode = 0;
        isgetmode(h, &mode);
        if (c.result == 0) {
            // The new mode replaces the locking bits, while the low byte keeps the mode the table
            // was opened with.
            EXPECT_EQ(mode, (c.openMode & 0xFF) | c.newMode);
        }
        isclose(h);
    }

    // Leaving automatic locking releases the records it held.
    int h = isopen("T", iomInOut | iomAutoLock);
    ASSERT_TRUE(lockRecord(h, 5, false));
    ASSERT_EQ(issetmode(h, iomManualLock), 0);
    EXPECT_FALSE(locked(ilkRecordBase + 5));
    EXPECT_FALSE(iholdsrec(isFileOf(h), 5));
}

TEST_F(LockTest, ReadOnlyHandlesTakeNoLocks) {
    // Removing the lock file first means that its absence after the open shows the read-only
    // handle did not create one.
    std::filesystem::remove(dir_ / "T.lck");
    int h = isopen("T", iomInput | iomReadOnly);
    ASSERT_GE(h, 0);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "T.lck"));
    EXPECT_TRUE(lockRecord(h, 3, true));
    char area[10];
    EXPECT_EQ(isuserarea(h, 0, area), 0);
    // A handle that locks does not share a read-only handle's descriptors.
    int w = isopen("T", iomInOut);
    ASSERT_GE(w, 0);
    EXPECT_NE(isFileOf(w)->indexFd, isFileOf(h)->indexFd);
    EXPECT_EQ(isuserarea(w, 1, const_cast<char*>("0123456789")), 0);
}

TEST_F(LockTest, TheUserAreaIsSeenByAnotherProcess) {
    int h = isopen("T", iomInOut);
    ASSERT_EQ(isuserarea(h, 1, const_cast<char*>("abcdefghij")), 0);
    // Exit code 1 means the child could not open or read the table, and 2 that it read other bytes
    // than the parent wrote.
    Child reader([] {
        char area[10];
        int r = isopen("T", iomInOut);
        if (r < 0 || isuserarea(r, 0, area) != 0) return 1;
        return std::string(area, 10) == "abcdefghij" ? 0 : 2;
    });
    EXPECT_EQ(reader.wait(), 0);
}

// An erase and rebuild between opening the index file and taking the open lock: the handle
// must end on the new file, not on the deleted one.
bool swapped = false;
// Passes lock requests on to fcntl, but at the first one-byte write lock below ilkUpdateBase, the
// place of an owner's open lock, it first renames U's files over T's. The descriptor opened before
// that still refers to the replaced file, because rename changes the name and not the open file.
int swappingLock(int fd, int cmd, struct flock* range) {
    if (!swapped && range->l_type == F_WRLCK && range->l_len == 1 && range->l_start < ilkUpdateBase) {
        swapped = true;
        rename("U.idx", "T.idx");
        rename("U.dat", "T.dat");
    }
    return ::fcntl(fd, cmd, range);
}

TEST_F(LockTest, TheOpenEndsOnTheFileNowAtThePath) {
    KeyDesc key = makeKey(0, {{0, 4, 2}});
    int u = isbuild("U", 8, &key, iomInOut);
    // Marks U's index file, so that the user area read at the end tells which of the two files the
    // handle is on.
    ASSERT_EQ(isuserarea(u, 1, const_cast<char*>("UUUUUUUUUU")), 0);
    isclose(u);
    IsamSystem ops = isdefaultsystem();
    ops.lock = swappingLock;
    swapped = false;
    // Installed around this single open; passing nullptr afterwards brings back the default calls
    // before anything else runs.
    issetsystem(&ops);
    int h = isopen("T", iomInOut);
    issetsystem(nullptr);
    // If the swap did not happen, the checks below would say nothing about the case under test.
    ASSERT_TRUE(swapped);
    ASSERT_GE(h, 0);
    char area[10];
    ASSERT_EQ(isuserarea(h, 0, area), 0);
    EXPECT_EQ(std::string(area, 10), "UUUUUUUUUU");
}

}  // namespace

namespace {

// While h is open, erasing is refused for the same path, for another spelling of it and from
// another process. Once h is closed, the rename and the erase go through.
TEST_F(LockTest, EraseAndRenameNeedTheTableClosedEverywhere) {
    int h = isopen("T", iomInOut);
    EXPECT_EQ(iserase("T"), -1);
    EXPECT_EQ(iserror, iseFileLocked);
    EXPECT_EQ(iserase("./T"), -1);
    EXPECT_EQ(iserror, iseFileLocked);
    Child other([] { return iserase("T") == 0 ? 0 : iserror; });
    EXPECT_EQ(other.wait(5s), iseFileLocked);
    isclose(h);

    EXPECT_EQ(isrename("T", ""), -1);
    EXPECT_EQ(iserror, iseBadArgument);
    EXPECT_EQ(iserase(""), -1);
    EXPECT_EQ(iserror, iseBadArgument);
    ASSERT_EQ(isrename("T", "R"), 0) << iserror;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "R.idx"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "R.dat"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "T.lck"));  // the lock file keeps its name
    ASSERT_EQ(iserase("R"), 0) << iserror;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "R.idx"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "R.dat"));
    // The lock file stays behind when the table is erased, so a second erase fails with ENOENT
    // although R.lck exists.
    EXPECT_TRUE(std::filesystem::exists(dir_ / "R.lck"));
    EXPECT_EQ(iserase("R"), -1);
    EXPECT_EQ(iserror, ENOENT);
}

}  // namespace
