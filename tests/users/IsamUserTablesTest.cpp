// The program's table access, on tables of the storage engine with the course records' codecs.

#include "tables/records.h"
#include "platform/Path.h"
#include "platform/SystemError.h"
#include "storage/isam.h"
#include "tests/support/TempDir.h"
#include "users/IsamUserTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstring>
#include <vector>

namespace {

// Gives the tests real table files in a temporary folder. The drive root is pointed at that
// folder, so a path such as C:\COURSE\KESH\GB\GROUP ends up in COURSE/KESH/GB below it. tables is
// declared last because its initializer is handed groups and users, which must be constructed by
// then.
class IsamUserTablesTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SetDriveRoot(dir.path().string()); }
    // The root is process-wide, so it is put back before the temporary folder goes away with the
    // fixture.
    void TearDown() override { platform::SetDriveRoot("/"); }

    testsupport::TempDir dir;
    ioIsam groups, users;
    IsamUserTables tables{groups, users};
};

TEST_F(IsamUserTablesTest, MissingTablesDoNotOpenAndTheirFolderIsKept) {
    EXPECT_FALSE(tables.OpenGroups("C:\\COURSE\\KESH\\GB\\GROUP"));
    EXPECT_FALSE(tables.OpenUsers("C:\\COURSE\\KESH\\GB\\USERS"));
    // The folder is kept even though the open failed, without the drive letter and the table's own
    // name.
    EXPECT_EQ(tables.GroupFolder(), "\\COURSE\\KESH\\GB");
    EXPECT_EQ(tables.UserFolder(), "\\COURSE\\KESH\\GB");
    ListedUser user;
    EXPECT_FALSE(tables.ReadUser(2, 3, rmEqual, user));
    // rfind with position 0 tests for a prefix; the engine's wording after the colon is left open.
    EXPECT_EQ(tables.UserError().rfind("C:\\COURSE\\KESH\\GB\\USERS : ", 0), 0u) << tables.UserError();
}

// Writes records into a table built at path with a key layout.
template <class Record>
void MakeTable(const char* path, int layout, const std::vector<Record>& records) {
    ioIsam maker;
    // The layout has to be set before OpenOrBuild, which creates the table with it: 0 is used for
    // groups, 1 for users.
    maker.key.SetKey(layout);
    // A failed ASSERT leaves this helper but not the calling test, which would go on with an
    // incomplete table.
    ASSERT_GE(maker.OpenOrBuild(path, Record::kSize, iomInOut), 0) << iserror;
    for (const Record& record : records) {
        // The engine is given the encoded record, exactly kSize bytes, not the struct as it lies
        // in memory.
        uint8_t image[Record::kSize];
        record.Encode(image);
        ASSERT_EQ(iswrite(maker.handle, reinterpret_cast<char*>(image)), 0) << iserror;
    }
}

TEST_F(IsamUserTablesTest, RecordsAreFoundByTheirKeys) {
    std::vector<GroupRecord> groupRecords(2);
    for (size_t i = 0; i < 2; ++i) {
        // Written as 5 then 2, and the users below as 7 then 3, so a read in file order would give
        // the wrong record first.
        groupRecords[i].groupNo = i == 0 ? 5 : 2;
        std::snprintf(groupRecords[i].name, sizeof groupRecords[i].name, "G%d", groupRecords[i].groupNo);
    }
    MakeTable("C:\\COURSE\\KESH\\GB\\GROUP", 0, groupRecords);
    std::vector<UserRecord> userRecords(2);
    for (size_t i = 0; i < 2; ++i) {
        UserRecord& user = userRecords[i];
        user.groupNo = 2;
        user.userNo = i == 0 ? 7 : 3;
        user.state = 1;
        user.totalQuestions = 12;
        std::snprintf(user.name, sizeof user.name, "U%d", user.userNo);
        std::snprintf(user.password, sizeof user.password, "PW");
    }
    MakeTable("C:\\COURSE\\KESH\\GB\\USERS", 1, userRecords);

    ASSERT_TRUE(tables.OpenGroups("C:\\COURSE\\KESH\\GB\\GROUP"));
    ListedGroup group;
    ASSERT_TRUE(tables.FirstGroupFrom(1, group));
    EXPECT_EQ(group.groupNo, 2);
    EXPECT_STREQ(group.name, "G2");

    ASSERT_TRUE(tables.OpenUsers("C:\\COURSE\\KESH\\GB\\USERS"));
    ListedUser user;
    // The smallest key at or after (2, 1) is (2, 3).
    ASSERT_TRUE(tables.ReadUser(2, 1, rmGreaterOrEqual, user));
    EXPECT_EQ(user.userNo, 3);
    EXPECT_STREQ(user.name, "U3");
    EXPECT_EQ(user.totalQuestions, 12);
    EXPECT_STREQ(user.password, "PW");
    ASSERT_TRUE(tables.ReadUser(2, 7, rmEqual, user));
    EXPECT_STREQ(user.name, "U7");
    // User 4 lies between 3 and 7; an exact read must fail and not slide on to 7.
    EXPECT_FALSE(tables.ReadUser(2, 4, rmEqual, user));
}

// Damaged and missing tables: what the sign-in list is given to tell, read off the files as they lie.
TEST_F(IsamUserTablesTest, DamagedTablesTellTheirPathAndTheEngineError) {
    namespace fs = std::filesystem;
    const char* groupPath = "C:\\COURSE\\KESH\\GB\\GROUP";
    const char* userPath = "C:\\COURSE\\KESH\\GB\\USERS";
    const fs::path folder = dir / "COURSE/KESH/GB";
    auto overwrite = [&](const char* file, long at, size_t n) {
        // Opened for reading as well as writing, because writing alone would empty the file and
        // the damage would no longer be limited to the n bytes at the given offset.
        std::fstream f(folder / file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(at);
        const std::string junk(n, '\x5A');
        f.write(junk.data(), std::streamsize(junk.size()));
    };
    const std::string corrupt = " : isam file is corrupt";
    struct Case {
        const char* what;
        // Run after both tables are written and before they are opened.
        std::function<void()> damage;
        // Whether opening and the first read succeed together; damage may show at either step.
        bool groupsRead, usersRead;
        std::string groupTold, userTold;  // "" for nothing to tell
        int32_t code;                     // of the failure told
    } cases[] = {
        {"whole tables", [] {}, true, true, "", "", 0},
        {"USERS.idx header damaged", [&] { overwrite("USERS.idx", 0, 64); }, true, false, "", userPath + corrupt, 13},
        {"USERS.idx nodes damaged", [&] { overwrite("USERS.idx", 1024, 1024); }, true, false, "", userPath + corrupt,
         13},
        {"USERS.dat cut short", [&] { fs::resize_file(folder / "USERS.dat", 100); }, true, false, "",
         userPath + corrupt, 13},
        {"GROUP.idx empty", [&] { fs::resize_file(folder / "GROUP.idx", 0); }, false, true, groupPath + corrupt, "",
         13},
        {"GROUP.idx gone", [&] { fs::remove(folder / "GROUP.idx"); }, false, true,
         std::string(groupPath) + " : No such file or directory", "", platform::seFileNotFound},
        {"USERS table gone", [&] { fs::remove(folder / "USERS.dat"); fs::remove(folder / "USERS.idx"); }, true, false,
         "", std::string(userPath) + " : No such file or directory", platform::seFileNotFound},
        {"GROUP table gone", [&] { fs::remove(folder / "GROUP.dat"); }, false, true,
         std::string(groupPath) + " : No such file or directory", "", platform::seFileNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before may have left both tables open, so they are closed before their files
        // are deleted and written anew.
        groups.Close();
        users.Close();
        fs::remove_all(dir / "COURSE");
        std::vector<GroupRecord> groupRecords(1);
        groupRecords[0].groupNo = 2;
        MakeTable(groupPath, 0, groupRecords);
        std::vector<UserRecord> userRecords(3);
        for (int i = 0; i < 3; ++i) {
            userRecords[size_t(i)].groupNo = 2;
            userRecords[size_t(i)].userNo = i + 1;
        }
        MakeTable(userPath, 1, userRecords);
        c.damage();

        ListedGroup group;
        ListedUser user;
        // The read is tried only after a successful open. The failure is fetched right afterwards,
        // before the users table is touched.
        EXPECT_EQ(tables.OpenGroups(groupPath) && tables.FirstGroupFrom(1, group), c.groupsRead);
        const TableFailure groupFailure = tables.GroupFailure();
        EXPECT_EQ(tables.OpenUsers(userPath) && tables.ReadUser(2, 1, rmGreaterOrEqual, user), c.usersRead);
        const TableFailure userFailure = tables.UserFailure();
        EXPECT_EQ(groupFailure.text, c.groupTold);
        EXPECT_EQ(userFailure.text, c.userTold);
        // One table at most is damaged in a case and the other reports 0, so the larger code is
        // that of the failure told.
        EXPECT_EQ(std::max(groupFailure.code, userFailure.code), c.code);
    }
    // A key with no record at or after it is no damage.
    ListedUser user;
    // The last case removed GROUP.dat only, so the users table still holds (2, 1) to (2, 3). A
    // search from (3, 1) runs past its end and (2, 9) has no exact match; both reads fail with an
    // empty failure text.
    ASSERT_TRUE(tables.OpenUsers(userPath));
    EXPECT_FALSE(tables.ReadUser(3, 1, rmGreaterOrEqual, user));
    EXPECT_EQ(tables.UserFailure().text, "");
    EXPECT_FALSE(tables.ReadUser(2, 9, rmEqual, user));
    EXPECT_EQ(tables.UserFailure().text, "");
}

}  // namespace
