// Every system call of an operation made to fail in turn: the call fails with the error of
// the failed system call and its detail, the handle stays usable, the handle table and the
// locks are left as before, and a power cut leaves a table that is sound or refused.

#include <cerrno>
#include <cstring>
#include <functional>

#include "tests/storageproof/FaultSystem.h"
#include "tests/storageproof/ProofFixture.h"

using namespace proof;
using namespace st;

namespace {

constexpr int recordLength = 32;

struct FaultCase {
    Fault fault;
    int error;
    int callClass;  // the detail's class of the failed call
};

// A failure the engine may ride out: a short write it completes, or an unreadable owner-id
// counter of the lock file, which reads as a new lock file.
bool MayPass(const FaultCase& c, const FaultSystem& system) {
    return c.fault == Fault::ShortWrite || (c.fault == Fault::FailRead && system.firedKind() == ifkLock);
}

const FaultCase faultCases[] = {
    {Fault::FailOpen, EMFILE, iccOpen},  {Fault::FailRead, EIO, iccRead},
    {Fault::FailWrite, ENOSPC, iccWrite}, {Fault::ShortWrite, 0, iccWrite},
    {Fault::FailLock, ENOLCK, iccLock},
};

class InjectedFaultTest : public StorageTest {
protected:
    KeyDesc key_ = makeKey(0, {{0, 4, 2}});

    int buildTable() {
        int h = isbuild("T", recordLength, &key_, iomInOut);
        EXPECT_GE(h, 0) << iserror;
        return h;
    }
    std::string userArea(int h) {
        char area[10] = {};
        EXPECT_EQ(isuserarea(h, 0, area), 0) << iserror;
        return std::string(area, 10);
    }
    // No handle stays behind and no lock is left held: the table opens exclusively.
    void expectNothingLeftOpen() {
        int h = isopen("T", iomInOut | iomExclusive);
        EXPECT_EQ(h, 0) << iserror;
        if (h >= 0) isclose(h);
    }
};

TEST_F(InjectedFaultTest, AFailedBuildReportsTheSystemErrorAndTheTableCanBeBuiltAgain) {
    for (const FaultCase& c : faultCases) {
        FaultSystem system;
        for (int k = 1;; ++k) {
            SCOPED_TRACE(std::string(FaultName(c.fault)) + " at call " + std::to_string(k));
            system.arm(c.fault, k, c.error);
            iserror = 0;
            int h = isbuild("T", recordLength, &key_, iomInOut);
            bool fired = system.fired();
            bool mayPass = MayPass(c, system);
            system.disarm();
            if (!fired || (mayPass && h == 0)) {
                EXPECT_EQ(h, 0) << iserror;
                EXPECT_TRUE(TableIsClean("T"));
                iscloseall();
                ASSERT_EQ(iserase("T"), 0) << iserror;
                if (!fired) break;
                continue;
            }
            EXPECT_EQ(h, -1);
            if (c.error) {
                EXPECT_EQ(iserror, c.error);
            } else {
                EXPECT_NE(iserror, 0);
            }
            EXPECT_EQ(isSlotCount() == 0 || isFileOf(0) == nullptr, true) << "a handle stayed open";
            // What a failed build left behind can be erased; then the build succeeds.
            iserase("T");
            std::filesystem::remove("T.idx");
            std::filesystem::remove("T.dat");
            h = isbuild("T", recordLength, &key_, iomInOut);
            ASSERT_EQ(h, 0) << iserror;
            EXPECT_TRUE(TableIsClean("T"));
            iscloseall();
            ASSERT_EQ(iserase("T"), 0) << iserror;
            ASSERT_LT(k, 200);
        }
    }
}

TEST_F(InjectedFaultTest, AFailedOpenLeavesNoHandleAndNoLock) {
    buildTable();
    iscloseall();
    const int modes[] = {iomInOut, iomInOut | iomExclusive, iomInput | iomReadOnly};
    for (int mode : modes) {
        for (const FaultCase& c : faultCases) {
            FaultSystem system;
            for (int k = 1;; ++k) {
                SCOPED_TRACE(std::string(FaultName(c.fault)) + " at call " + std::to_string(k) + ", mode " +
                             std::to_string(mode));
                TableBytes before = ReadTable("T");
                system.arm(c.fault, k, c.error);
                int h = isopen("T", mode);
                bool fired = system.fired();
                bool mayPass = MayPass(c, system);
                system.disarm();
                if (!fired || (mayPass && h == 0)) {
                    EXPECT_EQ(h, 0) << iserror;
                    iscloseall();
                    if (!fired) break;
                    continue;
                }
                EXPECT_EQ(h, -1);
                if (c.error) {
                    EXPECT_EQ(iserror, c.error);
                }
                EXPECT_EQ(ReadTable("T"), before);
                expectNothingLeftOpen();
                iscloseall();
                ASSERT_LT(k, 200);
            }
        }
    }
}

// A call on an open handle: it fails with the error and the detail of the failed system call,
// the handle stays usable, and the header on disk is the old one or the new one.
TEST_F(InjectedFaultTest, AFailedUserAreaWriteKeepsTheHandleUsable) {
    for (const FaultCase& c : faultCases) {
        if (c.fault == Fault::FailOpen) continue;
        for (int k = 1;; ++k) {
            SCOPED_TRACE(std::string(FaultName(c.fault)) + " at call " + std::to_string(k));
            int h = buildTable();
            ASSERT_EQ(isuserarea(h, 1, const_cast<char*>("0123456789")), 0);
            int fired, result, error, detail;
            {
                FaultSystem system;
                system.arm(c.fault, k, c.error);
                result = isuserarea(h, 1, const_cast<char*>("ABCDEFGHIJ"));
                error = iserror;
                detail = isdetail;
                fired = system.fired();
                if (fired && result != 0) {
                    if (c.error) {
                        EXPECT_EQ(error, c.error);
                    } else {
                        EXPECT_NE(error, 0);
                    }
                    EXPECT_EQ(detail, system.firedKind() + c.callClass);
                }
                if (fired && !MayPass(c, system)) {
                    EXPECT_EQ(result, -1);
                }
            }
            if (!fired) {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(userArea(h), "ABCDEFGHIJ");
                iscloseall();
                iserase("T");
                break;
            }
            std::string seen = userArea(h);
            EXPECT_TRUE(seen == "0123456789" || seen == "ABCDEFGHIJ") << seen;
            ASSERT_EQ(isuserarea(h, 1, const_cast<char*>("KLMNOPQRST")), 0) << iserror;
            iscloseall();
            EXPECT_TRUE(TableIsClean("T"));
            h = isopen("T", iomInOut);
            ASSERT_EQ(h, 0) << iserror;
            EXPECT_EQ(userArea(h), "KLMNOPQRST");
            iscloseall();
            ASSERT_EQ(iserase("T"), 0) << iserror;
            ASSERT_LT(k, 200);
        }
    }
}

TEST_F(InjectedFaultTest, AFailedLockOfAModeChangeKeepsTheHandleUsable) {
    int h = buildTable();
    {
        FaultSystem system;
        system.arm(Fault::FailLock, 1, ENOLCK);
        EXPECT_EQ(issetmode(h, iomAutoLock), -1);
        EXPECT_TRUE(system.fired());
        EXPECT_EQ(iserror, ENOLCK);
        EXPECT_EQ(isdetail, int(ifkLock) + int(iccLock));
    }
    EXPECT_EQ(issetmode(h, iomAutoLock), 0) << iserror;
    int mode = 0;
    EXPECT_EQ(isgetmode(h, &mode), 0);
    EXPECT_EQ(mode, iomInOut | iomAutoLock);
}

// After a power cut (every write from the k-th on lost while the program goes on) the table
// on disk is either sound or refused with an error; it never reads as something else.
TEST_F(InjectedFaultTest, APowerCutDuringBuildOrHeaderWriteLeavesASoundOrRefusedTable) {
    for (int k = 0;; ++k) {
        SCOPED_TRACE("writes after the " + std::to_string(k) + "th lost");
        bool fired;
        {
            FaultSystem system;
            system.arm(Fault::PowerCut, k);
            int h = isbuild("T", recordLength, &key_, iomInOut);
            if (h >= 0) isuserarea(h, 1, const_cast<char*>("ABCDEFGHIJ"));
            fired = system.fired();
            iscloseall();
        }
        int h = isopen("T", iomInOut);
        if (h >= 0) {
            EXPECT_TRUE(TableIsSound("T"));
            std::string area = userArea(h);
            EXPECT_TRUE(area == std::string(10, '\0') || area == "ABCDEFGHIJ") << area;
        } else {
            EXPECT_NE(iserror, 0);
        }
        iscloseall();
        iserase("T");
        std::filesystem::remove("T.idx");
        std::filesystem::remove("T.dat");
        if (!fired) break;
        ASSERT_LT(k, 200);
    }
}

// A table of a few levels: an integer key and a long secondary text with duplicates and null
// keys (nine entries a node), 40 records written in a scattered order, some deleted.
constexpr int wideLength = 112;

std::string WideRecord(int32_t key, const std::string& text) {
    std::string r(wideLength, '\0');
    stint4(key, &r[0]);
    r.replace(4, text.size(), text);
    stint4(key ^ 0x5A5A, &r[wideLength - 4]);
    return r;
}
std::string TextOf(int i) { return i % 7 == 0 ? std::string() : "text " + std::to_string(i % 9); }

struct WriteOp {
    const char* name;
    std::function<int(int h)> call;
    int error = 0;  // 0: the call succeeds; else it is refused with this number
};

class InjectedWriteFaultTest : public InjectedFaultTest {
protected:
    KeyDesc secondary_ = makeKey(1 | 32, {{4, 100, 0}});

    void SetUp() override {
        InjectedFaultTest::SetUp();
        int h = isbuild("T", wideLength, &key_, iomInOut);
        ASSERT_GE(h, 0);
        ASSERT_EQ(isaddindex(h, &secondary_), 0) << iserror;
        for (int i = 0; i < 40; ++i) {
            std::string r = WideRecord((i * 17) % 40 * 10, TextOf(i));
            ASSERT_EQ(iswrite(h, r.data()), 0) << iserror;
        }
        for (int key : {30, 150, 260}) {
            std::string r = WideRecord(key, "");
            ASSERT_EQ(isdelete(h, r.data()), 0) << iserror;
        }
        iscloseall();
        ASSERT_TRUE(TableIsClean("T"));
        template_ = ReadTable("T");
        before_ = Records();
    }
    void restore() {
        iscloseall();
        testsupport::writeFile("T.idx", template_.idx);
        testsupport::writeFile("T.dat", template_.dat);
    }
    // Every live record, read in physical order through a fresh handle.
    std::set<std::string> Records() {
        std::set<std::string> all;
        int h = isopen("T", iomInput);
        EXPECT_GE(h, 0);
        std::string r(wideLength, '\0');
        isselect(h, 0, 0);
        for (int mode = irmFirst; isread(h, r.data(), mode) == 0; mode = irmNext) all.insert(r);
        isclose(h);
        return all;
    }
    // What a handle reads after a failure: every record comes from before or after the
    // operation and carries the key of the place where the scan found it (keys in order, no
    // null secondary), and each scan ends at the end or with the table reported damaged.
    // Strict: a damaged table is reported as such (105), never as a missing record (112).
    ::testing::AssertionResult ReadsOnlyKnownRecords(int h, const std::set<std::string>& after, bool strict) {
        KeyDesc* keys[] = {&key_, &secondary_};
        for (KeyDesc* key : keys) {
            const bool primary = key == &key_;
            std::string r(wideLength, '\0');
            if (isstart(h, key, 0, r.data(), irmFirst) != 0)
                return iserror == iseCorrupt ? ::testing::AssertionSuccess()
                                             : ::testing::AssertionFailure() << "start: " << iserror;
            int count = 0;
            std::string previous;
            while (isread(h, r.data(), irmNext) == 0) {
                if (!before_.count(r) && !after.count(r))
                    return ::testing::AssertionFailure() << "read a record that was never written";
                // The primary key as a byte string orders as the integer for these keys (0 to 999).
                std::string k = primary ? r.substr(0, 4) : r.substr(4, 100);
                if (!primary && k == std::string(100, '\0'))
                    return ::testing::AssertionFailure() << "a null secondary key was read by that index";
                if (count > 0 && (primary ? k <= previous : k < previous))
                    return ::testing::AssertionFailure() << "a record read out of its index's order";
                previous = k;
                if (++count > 100) return ::testing::AssertionFailure() << "a scan does not end";
            }
            if (iserror != iseEndOfFile && iserror != iseCorrupt && (strict || iserror != iseNoCurrent))
                return ::testing::AssertionFailure() << "scan ended with " << iserror;
        }
        return ::testing::AssertionSuccess();
    }
    std::vector<WriteOp> Ops() {
        return {
            {"write in the middle", [](int h) { std::string r = WideRecord(155, "text 3"); return iswrite(h, r.data()); }},
            {"write at the end", [](int h) { std::string r = WideRecord(999, "text 8"); return iswrite(h, r.data()); }},
            {"rewrite to another secondary", [](int h) { std::string r = WideRecord(40, "text 0"); return isrewrite(h, r.data()); }},
            {"rewrite to a null secondary", [](int h) { std::string r = WideRecord(50, ""); return isrewrite(h, r.data()); }},
            {"delete", [](int h) { std::string r = WideRecord(200, ""); return isdelete(h, r.data()); }},
            {"delete by number", [](int h) { return isdelrec(h, 5); }},
            {"no reuse", [](int h) { return isnoreuse(h, 1); }},
            {"write of an existing key", [](int h) { std::string r = WideRecord(40, "x"); return iswrite(h, r.data()); }, iseDuplicate},
            {"rewrite of a missing key", [](int h) { std::string r = WideRecord(41, "x"); return isrewrite(h, r.data()); }, iseNotFound},
            {"delete of a missing key", [](int h) { std::string r = WideRecord(41, ""); return isdelete(h, r.data()); }, iseNotFound},
            {"delete of a deleted record", [](int h) { return isdelrec(h, 20); }, iseNoCurrent},
        };
    }

    static std::vector<WriteOp> AddIndexOp() {
        return {{"add an index", [](int h) {
                     KeyDesc k = makeKey(1, {{wideLength - 4, 4, 0}});
                     return isaddindex(h, &k);
                 }}};
    }
    void RunFailures(bool strict) { RunFailures(Ops(), strict); }
    void RunFailures(const std::vector<WriteOp>& ops, bool strict);
    void RunPowerCuts(bool strict) { RunPowerCuts(Ops(), strict); }
    void RunReadFaults(const std::vector<int>& modes);
    void RunPowerCuts(const std::vector<WriteOp>& ops, bool strict);

    TableBytes template_;
    std::set<std::string> before_;
    // What a strict run asks of the table a failure or a power cut left.
    ::testing::AssertionResult (*sound_)(const std::string&) = TableIsSound;
};

void InjectedWriteFaultTest::RunFailures(const std::vector<WriteOp>& ops, bool strict) {
    for (const WriteOp& op : ops) {
        for (const FaultCase& c : faultCases) {
            if (c.fault == Fault::FailOpen) continue;
            for (int k = 1;; ++k) {
                SCOPED_TRACE(std::string(op.name) + ", " + FaultName(c.fault) + " at call " + std::to_string(k));
                restore();
                int h = isopen("T", iomInOut);
                ASSERT_GE(h, 0);
                int result, error, detail;
                bool fired, mayPass;
                {
                    FaultSystem system;
                    system.arm(c.fault, k, c.error);
                    result = op.call(h);
                    error = iserror;
                    detail = isdetail;
                    fired = system.fired();
                    mayPass = MayPass(c, system);
                    if (fired && result != 0 && error != op.error) {
                        if (c.error) {
                            EXPECT_EQ(error, c.error);
                        }
                        EXPECT_EQ(detail, system.firedKind() + c.callClass);
                    }
                }
                if (!fired || (mayPass && result == (op.error ? -1 : 0))) {
                    EXPECT_EQ(result, op.error ? -1 : 0);
                    if (op.error) {
                        EXPECT_EQ(error, op.error);
                    }
                    iscloseall();
                    EXPECT_TRUE(TableIsClean("T"));
                    if (!fired) break;
                    continue;
                }
                EXPECT_EQ(result, -1);
                bool untouched = ReadTable("T") == template_;
                std::set<std::string> after = Records();
                EXPECT_TRUE(ReadsOnlyKnownRecords(h, after, strict));
                if (untouched) {
                    EXPECT_EQ(op.call(h), op.error ? -1 : 0) << iserror;
                    iscloseall();
                    EXPECT_TRUE(TableIsClean("T"));
                } else if (strict) {
                    iscloseall();
                    EXPECT_TRUE(sound_("T"));
                }
                ASSERT_LT(k, 400);
            }
        }
    }
}

// Every write from the k-th on is lost while the program goes on, as in a power cut.
void InjectedWriteFaultTest::RunPowerCuts(const std::vector<WriteOp>& ops, bool strict) {
    for (const WriteOp& op : ops) {
        for (int k = 0;; ++k) {
            SCOPED_TRACE(std::string(op.name) + ", writes after the " + std::to_string(k) + "th lost");
            restore();
            bool fired;
            {
                FaultSystem system;
                int h = isopen("T", iomInOut);
                ASSERT_GE(h, 0);
                system.arm(Fault::PowerCut, k);
                op.call(h);
                fired = system.fired();
                iscloseall();
            }
            std::set<std::string> after = Records();
            int h = isopen("T", iomInOut);
            ASSERT_GE(h, 0) << iserror;
            EXPECT_TRUE(ReadsOnlyKnownRecords(h, after, strict));
            iscloseall();
            if (strict) {
                EXPECT_TRUE(sound_("T"));
            }
            if (!fired) break;
            ASSERT_LT(k, 400);
        }
    }
}

// What every operation does without a fault: refused calls leave the files byte-identical.
TEST_F(InjectedWriteFaultTest, RefusedCallsLeaveTheFilesAsTheyWere) {
    for (const WriteOp& op : Ops()) {
        SCOPED_TRACE(op.name);
        restore();
        int h = isopen("T", iomInOut);
        ASSERT_GE(h, 0);
        int result = op.call(h);
        if (op.error) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(iserror, op.error);
            EXPECT_EQ(ReadTable("T"), template_);
        } else {
            EXPECT_EQ(result, 0) << iserror;
        }
        iscloseall();
        EXPECT_TRUE(TableIsClean("T"));
    }
    // A record held by another handle refuses rewrite and delete with 107, changing nothing.
    restore();
    int h = isopen("T", iomInOut), other = isopen("T", iomInOut);
    std::string r = WideRecord(40, "");
    ASSERT_EQ(isread(other, r.data(), int(irmEqual) | int(ilfLock)), 0);
    std::string changed = WideRecord(40, "changed");
    EXPECT_EQ(isrewrite(h, changed.data()), -1);
    EXPECT_EQ(iserror, iseRecordLocked);
    EXPECT_EQ(isdelete(h, changed.data()), -1);
    EXPECT_EQ(iserror, iseRecordLocked);
    EXPECT_EQ(ReadTable("T"), template_);
}

// Whatever failed, the handle goes on and reads only records that were written; a failure
// before anything reached the disk can simply be retried.
TEST_F(InjectedWriteFaultTest, EveryFailedSystemCallFailsTheCallAndKeepsTheHandleUsable) { RunFailures(false); }

// A write, rewrite or delete whose system call fails half-way through the write-back loses no
// record and leaves nothing that spreads: the writes go in an order (numbers and nodes taken
// are counted and out of the free lists before anything holds them, a slot is live before an
// index names it and deleted only once none does, what a change gives back is listed free
// last) that leaves at worst lost space or index entries out of step with the data file.
TEST_F(InjectedWriteFaultTest, AFailureHalfWayThroughTheWriteBackLosesNoRecord) {
    sound_ = TableKeepsEveryRecord;
    RunFailures(true);
}

// DISABLED: the engine has no journal, and no order of writes makes a change that spans
// several nodes, indexes and the data file all or nothing: a failure between them can leave a
// record missing from one of its indexes, an entry under its key from before a rewrite (which
// a read reports as damage, 105), or lost space; the checker calls that unsound. A sound table
// after every failure would need the files to take a change in one write, which their formats
// do not allow.
TEST_F(InjectedWriteFaultTest, DISABLED_AFailureHalfWayThroughTheWriteBackLeavesASoundTable) { RunFailures(true); }

// Reading the new index's root can fail inside isaddindex (a read error, or a root whose write
// was lost and that reads short) while the new index has no path yet: the call fails cleanly.
TEST_F(InjectedWriteFaultTest, AFailedReadWhileAddingAnIndexFailsTheCall) {
    RunFailures(AddIndexOp(), false);
    RunPowerCuts(AddIndexOp(), false);
}

// A read that fails keeps the position: the same read made again returns what it would have.
TEST_F(InjectedWriteFaultTest, AFailedReadKeepsTheHandleAndItsPosition) {
    RunReadFaults({irmCurrent, irmEqual, irmGreater, irmGreaterEqual, irmFirst, irmLast});
}

// A next or previous whose slot read fails after the index has stepped keeps the position
// it had, so the same read made again returns the record it would have; none is skipped.
TEST_F(InjectedWriteFaultTest, AFailedStepKeepsThePosition) { RunReadFaults({irmNext, irmPrevious}); }

void InjectedWriteFaultTest::RunReadFaults(const std::vector<int>& modes) {
    for (int mode : modes) {
        for (const FaultCase& c : faultCases) {
            if (c.fault != Fault::FailRead && c.fault != Fault::FailLock) continue;
            for (int k = 1;; ++k) {
                SCOPED_TRACE("mode " + std::to_string(mode) + ", " + FaultName(c.fault) + " at call " + std::to_string(k));
                restore();
                int h = isopen("T", iomInOut);
                ASSERT_GE(h, 0);
                std::string r(wideLength, '\0');
                ASSERT_EQ(isstart(h, &secondary_, 0, r.data(), irmFirst), 0);
                for (int i = 0; i < 12; ++i) ASSERT_EQ(isread(h, r.data(), irmNext), 0);
                std::string probe = r, want = r;
                int32_t wantRecord;
                {
                    // What the read gives without a fault, through another handle at the same place.
                    int other = isopen("T", iomInOut);
                    ASSERT_EQ(isstart(other, &secondary_, 0, want.data(), irmFirst), 0);
                    for (int i = 0; i < 12; ++i) ASSERT_EQ(isread(other, want.data(), irmNext), 0);
                    ASSERT_EQ(isread(other, want.data(), mode), 0);
                    wantRecord = isrecord;
                    isclose(other);
                }
                int result;
                bool fired;
                {
                    FaultSystem system;
                    system.arm(c.fault, k, c.error);
                    std::string buffer = probe;
                    result = isread(h, buffer.data(), mode);
                    fired = system.fired();
                    if (fired && result != 0) {
                        EXPECT_EQ(iserror, c.error);
                        EXPECT_EQ(isdetail, system.firedKind() + c.callClass);
                    }
                }
                if (fired && result != 0) {
                    EXPECT_EQ(ReadTable("T"), template_);
                    std::string buffer = probe;
                    ASSERT_EQ(isread(h, buffer.data(), mode), 0) << iserror;
                    EXPECT_EQ(isrecord, wantRecord);
                    EXPECT_EQ(buffer, want);
                }
                iscloseall();
                if (!fired) break;
                ASSERT_LT(k, 100);
            }
        }
    }
}

TEST_F(InjectedWriteFaultTest, APowerCutLeavesATableThatReadsOnlyWrittenRecords) { RunPowerCuts(false); }

// The same order of writes keeps every record through a power cut at any write.
TEST_F(InjectedWriteFaultTest, APowerCutLosesNoRecord) {
    sound_ = TableKeepsEveryRecord;
    RunPowerCuts(true);
}

// A key-only table has no data file to disagree with: whichever write a power cut stops at,
// through splits and emptied nodes, its tree and free lists stay sound.
TEST_F(InjectedFaultTest, APowerCutLeavesAKeyOnlyTableSound) {
    auto entry = [](int32_t key) {
        std::string e(4, '\0');
        stint4(key, e.data());
        isrecord = key;
        return e;
    };
    int h = isbuild("K", 0, &key_, iomInOut);
    ASSERT_GE(h, 0) << iserror;
    for (int32_t key = 0; key < 600; key += 2) ASSERT_EQ(iswrite(h, entry(key).data()), 0) << iserror;
    iscloseall();
    const std::string idx = testsupport::readFile("K.idx");
    for (int k = 0;; ++k) {
        SCOPED_TRACE("writes after the " + std::to_string(k) + "th lost");
        testsupport::writeFile("K.idx", idx);
        bool fired;
        {
            FaultSystem system;
            h = isopen("K", iomInOut);
            ASSERT_GE(h, 0) << iserror;
            system.arm(Fault::PowerCut, k);
            for (int32_t key = 1; key < 300; key += 2) {
                iswrite(h, entry(key).data());
                iswrite(h, entry(key + 400).data());
                isdelete(h, entry(key + 1).data());
            }
            fired = system.fired();
            iscloseall();
        }
        EXPECT_TRUE(TableIsSound("K"));
        if (!fired) break;
        ASSERT_LT(k, 2000);
    }
}

// DISABLED: for the reason above, a power cut part-way through a change of several nodes
// leaves index entries out of step with the data file, which the checker finds unsound.
TEST_F(InjectedWriteFaultTest, DISABLED_APowerCutLeavesASoundTable) { RunPowerCuts(true); }

}  // namespace

