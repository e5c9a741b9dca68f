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

class FaultTest : public StorageTest {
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

TEST_F(FaultTest, AFailedBuildReportsTheSystemErrorAndTheTableCanBeBuiltAgain) {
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

TEST_F(FaultTest, AFailedOpenLeavesNoHandleAndNoLock) {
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
TEST_F(FaultTest, AFailedUserAreaWriteKeepsTheHandleUsable) {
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

TEST_F(FaultTest, AFailedLockOfAModeChangeKeepsTheHandleUsable) {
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
TEST_F(FaultTest, APowerCutDuringBuildOrHeaderWriteLeavesASoundOrRefusedTable) {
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

}  // namespace
