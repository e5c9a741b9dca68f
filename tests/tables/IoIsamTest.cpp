// Local table handles: the path's parts, building with its folders, the read-only retry, the
// messages, and the record calls on the engine.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "storage/isam.h"
#include "storage/issystem.h"
#include "tables/ioIsam.h"
#include "tests/tables/TablesTestSupport.h"

namespace {

class IoIsam : public tt::DriveRoot {
protected:
    // Builds a USERS table keyed by group then user, at the Windows path given.
    void buildUsers(const char* windowsPath) {
        // The key has to be set before the call, since a build without key parts fails. A failed
        // ASSERT here leaves just this helper; the calling test runs on.
        ioIsam t;
        t.key.SetKey(1);
        ASSERT_GE(t.OpenOrBuild(windowsPath, 148, iomInOut), 0) << iserror;
    }
};

TEST_F(IoIsam, NewObjectState) {
    ioIsam t;
    EXPECT_EQ(t.handle, -1);
    EXPECT_STREQ(t.path, "");
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.message, nullptr);
    EXPECT_EQ(t.key.flags, 14);
    EXPECT_EQ(t.key.nparts, 0);
}

// A failed open still splits and stores the path, so messages can name the table, and missing
// tells an absent table from one that can't be opened.
TEST_F(IoIsam, MissingTableKeepsThePathParts) {
    ioIsam t;
    EXPECT_EQ(t.Open("C:\\A\\B\\USERS", iomInOut), -1);
    EXPECT_EQ(t.missing, 1);
    EXPECT_STREQ(t.drive, "C:");
    EXPECT_STREQ(t.directory, "\\A\\B");
    EXPECT_STREQ(t.name, "USERS");
    EXPECT_STREQ(t.path, "C:\\A\\B\\USERS");
    EXPECT_EQ(t.mode, iomInOut);
    EXPECT_FALSE(exists("A"));  // opening never makes folders
}

// An extension is cut from the name, but a dot in a folder such as A.B is left alone. A table
// right under the drive has an empty directory, and ?: passes as a drive.
TEST_F(IoIsam, PathPartsOfOtherForms) {
    const struct {
        const char* given;
        const char* drive;
        const char* directory;
        const char* name;
        const char* path;
    } cases[] = {
        {"C:\\USERS.idx", "C:", "", "USERS", "C:\\USERS"},
        {"USERS", "", "", "USERS", "USERS"},
        {"A.B\\GROUP", "", "A.B", "GROUP", "A.B\\GROUP"},
        {"?:\\K\\GROUP.xyz", "?:", "\\K", "GROUP", "?:\\K\\GROUP"},
    };
    for (const auto& c : cases) {
        ioIsam t;
        EXPECT_EQ(t.Open(c.given, iomInOut), -1);
        EXPECT_STREQ(t.drive, c.drive) << c.given;
        EXPECT_STREQ(t.directory, c.directory) << c.given;
        EXPECT_STREQ(t.name, c.name) << c.given;
        EXPECT_STREQ(t.path, c.path) << c.given;
    }
    ioIsam t;
    EXPECT_EQ(t.Open("", iomInOut), -1);
    // A 300-character name has to fail with its own error code.
    EXPECT_EQ(t.Open(("C:\\" + std::string(300, 'n')).c_str(), iomInOut), -1);
    EXPECT_EQ(iserror, iseNameTooLong);
}

TEST_F(IoIsam, BuildMakesTheFoldersThenOpens) {
    buildUsers("C:\\COURSE\\PIC\\GB\\USERS");
    EXPECT_TRUE(exists("COURSE/PIC/GB/USERS.idx"));
    EXPECT_TRUE(exists("COURSE/PIC/GB/USERS.dat"));

    ioIsam t;
    ASSERT_GE(t.Open("C:\\COURSE\\PIC\\GB\\USERS", iomInOut), 0) << iserror;
    EXPECT_EQ(t.missing, 0);
    EXPECT_STREQ(t.directory, "\\COURSE\\PIC\\GB");
    // Tables made on Windows keep their case: any case of the path names the same table.
    ioIsam other;
    // The first handle is still open here, so this also shows that two handles can share one
    // table.
    EXPECT_GE(other.Open("c:\\course\\pic\\gb\\users", iomInOut), 0) << iserror;
    EXPECT_EQ(t.Close(), 0);
    EXPECT_EQ(t.handle, -1);
    // Closing a handle that is already closed counts as success.
    EXPECT_EQ(t.Close(), 0);
}

// The name is taken, though by a folder, so the open fails without reporting the table as missing.
TEST_F(IoIsam, DataFileThatIsAFolderIsRefused) {
    std::filesystem::create_directories(dir / "T.dat");
    ioIsam t;
    EXPECT_EQ(t.Open("C:\\T", iomInOut), -1);
    EXPECT_EQ(t.missing, 0);
}

// A build refused for want of key parts must not leave an index file behind.
TEST_F(IoIsam, BuildNeedsAKeyPart) {
    ioIsam t;
    t.key.Clear(0);
    EXPECT_EQ(t.OpenOrBuild("C:\\NEW\\T", 96, iomInOut), -1);
    EXPECT_FALSE(exists("NEW/T.idx"));
    EXPECT_EQ(t.Start(0, "x", 1, irmEqual), -1);  // not open, and no key either
}

TEST_F(IoIsam, EraseTheStoredTable) {
    buildUsers("C:\\E\\USERS");
    ioIsam t;
    ASSERT_GE(t.Open("C:\\E\\USERS", iomInOut), 0);
    EXPECT_EQ(t.Erase(""), 0) << iserror;  // closes first, then erases the stored path
    EXPECT_EQ(t.handle, -1);
    EXPECT_FALSE(exists("E/USERS.idx"));
    EXPECT_FALSE(exists("E/USERS.dat"));
    // An object that never opened anything has no stored path, so an empty name gives it nothing
    // to erase.
    ioIsam fresh;
    EXPECT_EQ(fresh.Erase(""), -1);
}

// A stand-in for the engine's file layer that refuses every open for writing as a read-only
// medium does.
int openReadOnlyMedium(const char* path, int flags, mode_t mode) {
    // The access mode is a field, not a bit, and O_RDONLY is 0 on Linux, so it is compared through
    // the mask. O_CREAT is refused even with read access, as it could make a file.
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT)) {
        errno = EROFS;
        return -1;
    }
    return isdefaultsystem().open(path, flags, mode);
}

// The table is built first, while the engine can still write. A copy of the default system gets
// the refusing open; the engine is handed its address, so the copy must outlive the calls up to
// the one that puts the previous system back. The results are kept in locals and checked after
// that.
TEST_F(IoIsam, ReadOnlyMediumOpensOnTheSecondAttempt) {
    buildUsers("C:\\RO\\USERS");
    IsamSystem readOnly = isdefaultsystem();
    readOnly.open = openReadOnlyMedium;
    const IsamSystem* previous = issetsystem(&readOnly);
    ioIsam t;
    int handle = t.Open("C:\\RO\\USERS", iomInOut);
    int modeSeen = t.mode;
    t.Close();
    issetsystem(previous);
    EXPECT_GE(handle, 0);
    // The mode tells the two attempts apart: it differs from the requested one after the retry,
    // while a failure that isn't retried leaves iomInOut in place.
    EXPECT_EQ(modeSeen, 0x102);
}

// The index is present but unreadable as one, which is no read-only error, so the first attempt
// must be the last.
TEST_F(IoIsam, OtherOpenFailuresAreNotRetried) {
    dir.write("BAD.dat", "");
    dir.write("BAD.idx", "not an index");
    ioIsam t;
    EXPECT_EQ(t.Open("C:\\BAD", iomInOut), -1);
    EXPECT_EQ(t.mode, iomInOut);
}

TEST_F(IoIsam, RecordCallsOnAClosedTable) {
    ioIsam t;
    t.key.SetKey(1);
    tt::UserImage u = tt::makeUser(1, 1, "A");
    // Cleared so that the code checked below can't be left over from an earlier call.
    iserror = 0;
    EXPECT_EQ(t.Read(u, irmEqual), -1);
    EXPECT_EQ(iserror, iseNotOpen);
    EXPECT_EQ(t.Rewrite(u), -1);
    EXPECT_EQ(t.Start(0, u, irmEqual), -1);
    EXPECT_EQ(t.CheckHandle(), -1);
}

TEST(TablePaths, CourseFolderPictureAndLanguage) {
    EXPECT_EQ(TablePath("C:\\KURS", "PIC", "GB", "USERS"), "C:\\KURS\\PIC\\GB\\USERS");
    // An empty part keeps its separator, hence the doubled backslash.
    EXPECT_EQ(TablePath("C:\\KURS", "", "GB", "GROUP"), "C:\\KURS\\\\GB\\GROUP");
}

TEST(IsamCallText, ErrorTexts) {
    EXPECT_STREQ(isamCall::ErrorText(101), iserrtext(101));
    EXPECT_STREQ(isamCall::ErrorText(101), "file not open");
    EXPECT_STREQ(isamCall::ErrorText(134), "out of room in lock table");
    EXPECT_STREQ(isamCall::ErrorText(EACCES), "Permission denied");
    // System errors also come with isSystemErrorBase added, and both forms give the system's text.
    // Numbers outside the known ranges give an empty string, never null, so the result can be
    // printed as it is.
    EXPECT_STREQ(isamCall::ErrorText(isSystemErrorBase + ETIMEDOUT), "Connection timed out");
    for (int n : {-3, -1, 135, 999, 1000, 5000}) EXPECT_STREQ(isamCall::ErrorText(n), "") << n;
}

// The message is the caller's formatted text, " : " and the text of iserror, which is also copied
// into status. With an empty or null format the separator goes too.
TEST(IsamCallText, ErrorMessages) {
    isamCall t;
    iserror = iseNotFound;
    EXPECT_STREQ(t.ErrorMessage("%s", "C:\\T\\USERS"), "C:\\T\\USERS : record not found");
    EXPECT_EQ(t.status, iseNotFound);
    EXPECT_STREQ(t.message, "C:\\T\\USERS : record not found");
    iserror = iseEndOfFile;
    EXPECT_STREQ(t.ErrorMessage(""), "start or end file reached");
    EXPECT_STREQ(t.ErrorMessage(nullptr), "start or end file reached");
    std::string longText(3000, 'x');
    // The caller's text is cut at 1024 characters and the error text follows whole, so a long path
    // can't push out the reason.
    EXPECT_EQ(std::strlen(t.ErrorMessage("%s", longText.c_str())),
              1024 + std::strlen(" : start or end file reached"));
}

// The record calls, on the engine's reads and writes.
class IoIsamRecords : public IoIsam {
protected:
    // The base SetUp runs first, because the table is built under the folder it prepares. Users 1
    // to 3 of group 1 are written through the engine directly, so these tests don't depend on the
    // class to store their data; the last byte of each is 0x40 plus the user number.
    void SetUp() override {
        IoIsam::SetUp();
        buildUsers("C:\\R\\USERS");
        ASSERT_GE(users.Open("C:\\R\\USERS", iomInOut), 0);
        for (uint32_t user : {1u, 2u, 3u}) {
            tt::UserImage u = tt::makeUser(1, user, ("USER" + std::to_string(user)).c_str(), 0x40 + user);
            ASSERT_EQ(iswrite(users.handle, reinterpret_cast<char*>(u.bytes)), 0) << iserror;
        }
        users.key.SetKey(1);
    }
    ioIsam users;
};

TEST_F(IoIsamRecords, StartReadRewriteByTheKey) {
    // The image carries just the key, with an empty name, so the name and last byte checked below
    // must have come from the table: 0x42 is 0x40 + 2.
    tt::UserImage u = tt::makeUser(1, 2, "");
    ASSERT_EQ(users.Start(0, u, irmEqual), 0) << iserror;
    ASSERT_EQ(users.Read(u, irmEqual), 0) << iserror;
    EXPECT_STREQ(reinterpret_cast<char*>(u.bytes + 12), "USER2");
    EXPECT_EQ(u.bytes[147], 0x42);

    std::strcpy(reinterpret_cast<char*>(u.bytes + 12), "RENAMED");
    ASSERT_EQ(users.Rewrite(u), 0) << iserror;
    // A fresh image is used, as the old one would hold the new name even if nothing had been
    // stored.
    tt::UserImage again = tt::makeUser(1, 2, "");
    ASSERT_EQ(users.Start(0, again, irmEqual), 0);
    ASSERT_EQ(users.Read(again, irmEqual), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(again.bytes + 12), "RENAMED");

    tt::UserImage none = tt::makeUser(1, 9, "");
    EXPECT_EQ(users.Start(0, none, irmEqual), -1);
    EXPECT_EQ(iserror, iseNotFound);
    EXPECT_STREQ(users.ErrorMessage("%s", users.path), "C:\\R\\USERS : record not found");
}

TEST_F(IoIsamRecords, AShortImageIsNeverWrittenPast) {
    // Sixteen bytes are offered to the calls; the eight behind them are a guard filled with 0xCC
    // that a read of the full 148-byte record would overwrite.
    uint8_t image[16 + 8];
    std::memset(image, 0xCC, sizeof image);
    tt::UserImage key = tt::makeUser(1, 3, "");
    std::memcpy(image, key.bytes, 16);
    ASSERT_EQ(users.Start(0, image, 16, irmEqual), 0);
    ASSERT_EQ(users.Read(image, 16, irmEqual), 0);
    // The comparison stops at byte 12 because the name starts there: the key image has an empty
    // one, while the record read has "USER" in bytes 12 to 15.
    EXPECT_EQ(std::memcmp(image, key.bytes, 12), 0);
    for (size_t i = 16; i < sizeof image; ++i) EXPECT_EQ(image[i], 0xCC) << i;
}

}  // namespace
