// The program's table access, on tables of the storage engine with the course records' codecs.

#include "tables/records.h"
#include "platform/Path.h"
#include "storage/isam.h"
#include "tests/support/TempDir.h"
#include "users/IsamUserTables.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

class IsamUserTablesTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SetDriveRoot(dir.path().string()); }
    void TearDown() override { platform::SetDriveRoot("/"); }

    testsupport::TempDir dir;
    ioIsam groups, users;
    IsamUserTables tables{groups, users};
};

TEST_F(IsamUserTablesTest, MissingTablesDoNotOpenAndTheirFolderIsKept) {
    EXPECT_FALSE(tables.OpenGroups("C:\\COURSE\\KESH\\GB\\GROUP"));
    EXPECT_FALSE(tables.OpenUsers("C:\\COURSE\\KESH\\GB\\USERS"));
    EXPECT_EQ(tables.GroupFolder(), "\\COURSE\\KESH\\GB");
    EXPECT_EQ(tables.UserFolder(), "\\COURSE\\KESH\\GB");
    ListedUser user;
    EXPECT_FALSE(tables.ReadUser(2, 3, rmEqual, user));
    EXPECT_EQ(tables.UserError().rfind("C:\\COURSE\\KESH\\GB\\USERS : ", 0), 0u) << tables.UserError();
}

// Writes records into a table built at path with a key layout.
template <class Record>
void MakeTable(const char* path, int layout, const std::vector<Record>& records) {
    ioIsam maker;
    maker.key.SetKey(layout);
    ASSERT_GE(maker.OpenOrBuild(path, Record::kSize, iomInOut), 0) << iserror;
    for (const Record& record : records) {
        uint8_t image[Record::kSize];
        record.Encode(image);
        ASSERT_EQ(iswrite(maker.handle, reinterpret_cast<char*>(image)), 0) << iserror;
    }
}

TEST_F(IsamUserTablesTest, RecordsAreFoundByTheirKeys) {
    std::vector<GroupRecord> groupRecords(2);
    for (size_t i = 0; i < 2; ++i) {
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
    ASSERT_TRUE(tables.ReadUser(2, 1, rmGreaterOrEqual, user));
    EXPECT_EQ(user.userNo, 3);
    EXPECT_STREQ(user.name, "U3");
    EXPECT_EQ(user.totalQuestions, 12);
    EXPECT_STREQ(user.password, "PW");
    ASSERT_TRUE(tables.ReadUser(2, 7, rmEqual, user));
    EXPECT_STREQ(user.name, "U7");
    EXPECT_FALSE(tables.ReadUser(2, 4, rmEqual, user));
}

}  // namespace
