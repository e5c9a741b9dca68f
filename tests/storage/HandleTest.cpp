// Handles, frames and status words, errors, and what a failed call leaves behind.

#include <cerrno>
#include <new>

#include "storage/isidxio.h"
#include "storage/issystem.h"
#include "tests/storage/StorageFixture.h"

using namespace st;

namespace {

// Checks how handles are numbered, shared and refused, and then what is left after system calls
// fail. For the failures, arm installs wrappers that ask the global faults whether this call is
// the one to fail and otherwise pass it to the real system; disarm puts the real calls back. Tests
// raise the failing position from 0 until a run ends without a fault, which visits each call of
// that kind in turn. After a failed call, snapshot compares the handle with one freshly opened on
// the same files.
class HandleTest : public StorageTest {
protected:
    int build(const char* name = "T", int mode = iomInOut) {
        KeyDesc key = makeKey(0, {{0, 4, 2}});
        int h = isbuild(name, 8, &key, mode);
        EXPECT_GE(h, 0) << iserror;
        return h;
    }
};

TEST_F(HandleTest, NumbersAreLowestFreeSlotsAndTheTableGrowsByTen) {
    EXPECT_EQ(build(), 0);
    EXPECT_EQ(isopen("T", iomInOut), 1);
    EXPECT_EQ(isclose(0), 0);
    EXPECT_EQ(isopen("T", iomInOut), 0);
    EXPECT_EQ(isSlotCount(), 10);
    // Slots 0 and 1 are taken, so these calls fill 2 to 9, and the one for slot 10 makes the table
    // grow from 10 to 20.
    for (int i = 2; i < 11; ++i) EXPECT_EQ(isopen("T", iomInOut), i);
    EXPECT_EQ(isSlotCount(), 20);
    EXPECT_EQ(iscloseall(), 0);
    EXPECT_EQ(isSlotCount(), 0);
    EXPECT_EQ(isopen("T", iomInOut), 0);
}

TEST_F(HandleTest, BadHandlesFailWith101AndLeaveTheOtherWords) {
    int h = build();
    ASSERT_EQ(isclose(h), 0);
    char area[10];
    // A negative number, a slot not opened here, a number far past the table, and a handle already
    // closed.
    const int bad[] = {-1, 5, 1000, h};
    for (int handle : bad) {
        isrecord = 42;
        isdetail = 17;
        EXPECT_EQ(isuserarea(handle, 0, area), -1);
        EXPECT_EQ(iserror, iseNotOpen);
        EXPECT_EQ(isrecord, 42);
        EXPECT_EQ(isdetail, 17);
        EXPECT_EQ(issetmode(handle, iomManualLock), -1);
        EXPECT_EQ(islockcheck(handle, 1), -1);
        EXPECT_EQ(isclose(handle), -1);
        EXPECT_EQ(iserror, iseNotOpen);
        // Without an open handle isrecordof still gives a usable address, that of the global word,
        // while iscurrkey gives null. isfdcheck singles out negative numbers only: 5, 1000 and the
        // closed handle all yield 0.
        EXPECT_EQ(isrecordof(handle), &isrecord);
        EXPECT_EQ(iscurrkey(handle), nullptr);
        EXPECT_EQ(isfdcheck(handle), handle >= 0 ? 0 : -1);
    }
}

TEST_F(HandleTest, SuccessClearsErrorAndDetailAndCarriesTheReservedWord) {
    int h = build();
    iserror = 5;
    isdetail = 66;
    isreserved = 1234;
    char area[10];
    EXPECT_EQ(isuserarea(h, 0, area), 0);
    EXPECT_EQ(iserror, 0);
    EXPECT_EQ(isdetail, 0);
    EXPECT_EQ(isreserved, 1234);
    EXPECT_EQ(*isreservedof(h), 1234);
}

TEST_F(HandleTest, HandlesOfOneTableShareDescriptorsAndExclusiveUseIsAlone) {
    int a = build();
    int b = isopen("T", iomInOut);
    ASSERT_GE(b, 0);
    EXPECT_EQ(isFileOf(a)->indexFd, isFileOf(b)->indexFd);
    EXPECT_EQ(isFileOf(a)->lockFd, isFileOf(b)->lockFd);
    EXPECT_EQ(isGroupOf(isFileOf(a)), isGroupOf(isFileOf(b)));
    // Classic fcntl record locks do not conflict within one process, so a refusal between two
    // handles here has to come from the engine's own record of who has the table open.
    EXPECT_EQ(isopen("T", iomInOut | iomExclusive), -1);
    EXPECT_EQ(iserror, iseFileLocked);
    isclose(a);
    isclose(b);

    int x = isopen("T", iomInOut | iomExclusive);
    ASSERT_GE(x, 0);
    EXPECT_EQ(isopen("T", iomInOut), -1);
    EXPECT_EQ(iserror, iseFileLocked);
    EXPECT_EQ(isopen("T", iomInOut | iomExclusive), -1);
    EXPECT_EQ(iserror, iseFileLocked);
}

TEST(ErrorTexts, EngineNumbersAndSystemNumbers) {
    EXPECT_STREQ(iserrtext(100), "illegal duplicate");
    EXPECT_STREQ(iserrtext(105), "isam file is corrupt");
    EXPECT_STREQ(iserrtext(113), "file is locked");
    EXPECT_STREQ(iserrtext(116), "can't allocate memory");
    EXPECT_STREQ(iserrtext(134), "out of room in lock table");
    EXPECT_STREQ(iserrtext(ENOENT), strerror(ENOENT));
    // On Linux ESTALE is 116, which is also the engine's number for lack of memory. System numbers
    // that would collide like this are moved up by isSystemErrorBase, while small ones such as
    // ENOENT stay as they are.
    EXPECT_STREQ(iserrtext(isSystemErrorBase + ESTALE), strerror(ESTALE));
    EXPECT_EQ(issyserror(ENOENT), ENOENT);
    EXPECT_EQ(issyserror(ESTALE), isSystemErrorBase + ESTALE);
}

// A stand-in for the system calls that fails the k-th read, write, lock or open.
enum class Call { none, open, read, write, lock };
struct Faults {
    Call call = Call::none;
    int failAt = 0;
    int error = EIO;
    bool throwBadAlloc = false;
    int seen = 0;
    bool fired = false;
    // Counts calls of the armed kind from 0 and fires once. With failAt 2 the first two matching
    // calls pass, the third fails, and later ones pass again, so any cleanup after the failure
    // meets a working system.
    bool hit(Call c) {
        if (c != call || fired) return false;
        if (seen++ != failAt) return false;
        fired = true;
        if (throwBadAlloc) throw std::bad_alloc();
        errno = error;
        return true;
    }
};
Faults faults;

// When the fault fires the real call is not made at all; the same holds for the three wrappers
// below, so a failed write leaves the file's bytes alone.
int faultyOpen(const char* path, int flags, mode_t mode) {
    return faults.hit(Call::open) ? -1 : ::open(path, flags, mode);
}
ssize_t faultyPread(int fd, void* b, size_t n, off_t o) {
    return faults.hit(Call::read) ? -1 : ::pread(fd, b, n, o);
}
ssize_t faultyPwrite(int fd, const void* b, size_t n, off_t o) {
    return faults.hit(Call::write) ? -1 : ::pwrite(fd, b, n, o);
}
int faultyLock(int fd, int cmd, struct flock* r) {
    return faults.hit(Call::lock) ? -1 : ::fcntl(fd, cmd, r);
}

class FaultTest : public HandleTest {
protected:
    void SetUp() override {
        HandleTest::SetUp();
        ops_ = isdefaultsystem();
        ops_.open = faultyOpen;
        ops_.pread = faultyPread;
        ops_.pwrite = faultyPwrite;
        ops_.lock = faultyLock;
    }
    // An ASSERT that ends a test early skips its disarm, so the real calls are restored here,
    // before the base class tears down.
    void TearDown() override {
        issetsystem(nullptr);
        HandleTest::TearDown();
    }
    // Starts from a fresh Faults, so the count begins at 0 again and settings made earlier are
    // lost. A test that wants throwBadAlloc must set it after this call.
    void arm(Call call, int k, int error = EIO) {
        faults = Faults{};
        faults.call = call;
        faults.failAt = k;
        faults.error = error;
        issetsystem(&ops_);
    }
    void disarm() { issetsystem(nullptr); }

    IsamSystem ops_;
};

// What a handle holds of its files, to compare with a fresh handle.
struct Snapshot {
    std::string header;
    uint32_t counters[6];
    int lockState;
    std::vector<std::string> roots;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(IsamFile* f) {
    Snapshot s;
    s.header.assign(reinterpret_cast<char*>(f->header), static_cast<size_t>(f->nodeSize));
    uint32_t c[6] = {f->indexFree.head, f->indexFree.last, f->dataFree.head, f->dataFree.last,
                     static_cast<uint32_t>(f->changeCounter), static_cast<uint32_t>(f->uniqueId)};
    std::copy(c, c + 6, s.counters);
    // The bits that say how the table was opened are left out; locks held beyond the open still
    // count as a difference.
    s.lockState = f->lockState & ~(ilsSharedOpen | ilsExclusiveOpen);
    for (int k = 0; k < f->indexCount; ++k) {
        IsamCursor* root = f->index[k]->top;
        while (root->parent) root = root->parent;
        s.roots.push_back(std::to_string(root->state) +
                          std::string(reinterpret_cast<char*>(root->buffer), 1024));
    }
    return s;
}

TEST_F(FaultTest, AFailedCallLeavesTheHandleAsAFreshOneAndUsable) {
    int h = build();
    for (Call call : {Call::read, Call::write, Call::lock}) {
        // The loop ends at the first k that no call reaches. If that were 0, nothing would have
        // been tested, hence the check that k is above 0.
        for (int k = 0;; ++k) {
            arm(call, k);
            int result = isuserarea(h, 1, const_cast<char*>("ABCDEFGHIJ"));
            // Taken before anything else runs, because the next engine call overwrites the status
            // words.
            bool fired = faults.fired;
            int error = iserror, detail = isdetail;
            disarm();
            if (!fired) {
                EXPECT_EQ(result, 0);
                EXPECT_GT(k, 0) << "no call of this kind";
                break;
            }
            EXPECT_EQ(result, -1) << int(call) << "/" << k;
            EXPECT_EQ(error, EIO);
            int expectedClass = call == Call::read ? iccRead : call == Call::write ? iccWrite : iccLock;
            EXPECT_EQ(detail % 16, call == Call::lock ? ifkLock : ifkIndex);
            // isdetail is a sum: the low four bits name the file and the rest the kind of call. A
            // value of 17 splits into 16 and 1.
            EXPECT_EQ(detail - detail % 16, expectedClass);

            // Opened with the real calls, so it holds what the files say. Equality shows that the
            // failed call left no half-made change in memory and no extra lock.
            int fresh = isopen("T", iomInOut);
            ASSERT_GE(fresh, 0);
            EXPECT_EQ(snapshot(isFileOf(h)), snapshot(isFileOf(fresh))) << int(call) << "/" << k;
            isclose(fresh);
            // And the handle goes on working.
            char area[10];
            ASSERT_EQ(isuserarea(h, 0, area), 0);
        }
    }
}

TEST_F(FaultTest, AFailedOpenLeavesNoHandleAndNoDescriptor) {
    build();
    iscloseall();
    auto openDescriptors = [] {
        int n = 0;
        // The directory iterator's own descriptor is counted as well, but equally before and
        // after, so the comparison holds.
        for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) (void)e, ++n;
        return n;
    };
    int before = openDescriptors();
    for (Call call : {Call::open, Call::read, Call::lock}) {
        for (int k = 0;; ++k) {
            arm(call, k);
            int h = isopen("T", iomInOut);
            bool fired = faults.fired;
            disarm();
            if (!fired) {
                EXPECT_GE(h, 0);
                isclose(h);
                break;
            }
            if (h >= 0) {
                // A failed look for a link file is no failure: there is no link.
                isclose(h);
                // The fault did fire, so later positions remain to be tried; only a run without a
                // fault ends the loop.
                continue;
            }
            EXPECT_EQ(iserror, EIO);
            EXPECT_EQ(isFileOf(0), nullptr);
            EXPECT_EQ(openDescriptors(), before);
        }
    }
}

TEST_F(FaultTest, SystemErrorsAboveNinetyNineNeverReadAsTheEngines) {
    build();
    iscloseall();
    arm(Call::open, 1, ESTALE);  // the look for a link file comes first
    EXPECT_EQ(isopen("T", iomInOut), -1);
    EXPECT_EQ(iserror, isSystemErrorBase + ESTALE);
    EXPECT_EQ(isdetail, 17);
}

TEST_F(FaultTest, RunningOutOfMemoryIsTheEnginesOwnError) {
    int h = build();
    arm(Call::read, 0);
    faults.throwBadAlloc = true;
    char area[10];
    EXPECT_EQ(isuserarea(h, 0, area), -1);
    EXPECT_EQ(iserror, iseNoMemory);
    disarm();
    EXPECT_EQ(isuserarea(h, 0, area), 0);
}

// The hook is a lambda without captures, so it reports through these globals.
std::vector<std::string> fatalMessages;
int nestedResult = 0;

TEST_F(HandleTest, NestedCallsInTheFatalHookCatchTheirOwnFailures) {
    build();
    iscloseall();
    std::string idx = read("T.idx");
    // Bytes 6 and 7 hold the node size less one, high byte first: 0 and 16 give 17.
    idx[6] = 0;
    idx[7] = 16;  // a node size of 17
    dir_.write("T.idx", idx);
    fatalMessages.clear();
    issetfatal([](const char* message) {
        fatalMessages.push_back(message);
        // This open fails while the outer one is still failing. Its error must not replace the
        // outer iseCorrupt, and a missing table must not call the hook again, which the single
        // message confirms.
        nestedResult = isopen("nothing", iomInOut);
    });
    EXPECT_EQ(isopen("T", iomInOut), -1);
    EXPECT_EQ(iserror, iseCorrupt);
    ASSERT_EQ(fatalMessages.size(), 1u);
    EXPECT_EQ(fatalMessages[0], "fatal isam error ISIDXIO(50)");
    EXPECT_EQ(nestedResult, -1);
}

}  // namespace
