#include "users/IsamUserTables.h"

#include <cstdio>

#include "storage/isam.h"
#include "tables/records.h"

bool IsamUserTables::OpenGroups(const char* path) {
    groups_.key.SetKey(0);
    return groups_.Open(path, iomInOut) >= 0;
}

bool IsamUserTables::FirstGroupFrom(int32_t groupNo, ListedGroup& group) {
    GroupRecord record;
    record.groupNo = groupNo;
    uint8_t image[GroupRecord::kSize];
    record.Encode(image);
    if (groups_.Start(0, image, sizeof image, irmGreaterEqual) < 0 ||
        groups_.Read(image, sizeof image, irmGreaterEqual) < 0 || !record.Decode(image, sizeof image))
        return false;
    group.groupNo = record.groupNo;
    std::snprintf(group.name, sizeof group.name, "%s", record.name);
    return true;
}

std::string IsamUserTables::GroupFolder() { return groups_.directory; }

bool IsamUserTables::OpenUsers(const char* path) {
    users_.key.SetKey(1);
    return users_.Open(path, iomInOut) >= 0;
}

bool IsamUserTables::ReadUser(int32_t groupNo, int32_t userNo, int32_t mode, ListedUser& user) {
    UserRecord record;
    record.groupNo = groupNo;
    record.userNo = userNo;
    uint8_t image[UserRecord::kSize];
    record.Encode(image);
    users_.key.SetKey(1);
    if (users_.Start(0, image, sizeof image, mode) < 0 || users_.Read(image, sizeof image, mode) < 0 ||
        !record.Decode(image, sizeof image))
        return false;
    user.userNo = record.userNo;
    user.groupNo = record.groupNo;
    std::snprintf(user.name, sizeof user.name, "%s", record.name);
    user.step = record.step;
    user.question = record.question;
    user.totalQuestions = record.totalQuestions;
    user.state = record.state;
    user.optionsAllowed = record.optionsAllowed;
    std::snprintf(user.password, sizeof user.password, "%s", record.password);
    return true;
}

std::string IsamUserTables::UserError() { return users_.ErrorMessage("%s", users_.path); }
std::string IsamUserTables::UserFolder() { return users_.directory; }
