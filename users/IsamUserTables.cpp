#include "users/IsamUserTables.h"

#include <cstdio>

#include "platform/SystemError.h"
#include "storage/isam.h"
#include "tables/records.h"

namespace {

// The system code whose description says what kind of failure the storage error is.
int32_t SystemCodeOf(int error) {
    if (error == iseRecordLocked || error == iseFileLocked)
        return platform::seLockViolation;
    if (error >= iseFirst && error <= iseLast)
        return platform::seInvalidData;
    return platform::SystemErrorFromErrno(error >= isSystemErrorBase ? error - isSystemErrorBase : error);
}

// The failure of the call just made on table, when there is one to tell. A course's tables must
// be there: a missing one is told like a damaged one, since nobody could sign in otherwise. A key
// with no record at or after it only leaves the lists empty.
TableFailure FailureOf(ioIsam& table, bool failed) {
    if (!failed || iserror == iseEndOfFile || iserror == iseNotFound)
        return {};
    const int error = iserror;
    return {table.ErrorMessage("%s", table.path), SystemCodeOf(error)};
}

}  // namespace

bool IsamUserTables::OpenGroups(const char* path) {
    groups_.key.SetKey(0);
    const bool opened = groups_.Open(path, iomInOut) >= 0;
    groupFailure_ = FailureOf(groups_, !opened);
    return opened;
}

bool IsamUserTables::FirstGroupFrom(int32_t groupNo, ListedGroup& group) {
    GroupRecord record;
    record.groupNo = groupNo;
    uint8_t image[GroupRecord::kSize];
    record.Encode(image);
    const bool read = groups_.Start(0, image, sizeof image, irmGreaterEqual) >= 0 &&
                      groups_.Read(image, sizeof image, irmGreaterEqual) >= 0 && record.Decode(image, sizeof image);
    groupFailure_ = FailureOf(groups_, !read);
    if (!read)
        return false;
    group.groupNo = record.groupNo;
    std::snprintf(group.name, sizeof group.name, "%s", record.name);
    return true;
}

std::string IsamUserTables::GroupFolder() { return groups_.directory; }

bool IsamUserTables::OpenUsers(const char* path) {
    users_.key.SetKey(1);
    const bool opened = users_.Open(path, iomInOut) >= 0;
    userFailure_ = FailureOf(users_, !opened);
    return opened;
}

bool IsamUserTables::ReadUser(int32_t groupNo, int32_t userNo, int32_t mode, ListedUser& user) {
    UserRecord record;
    record.groupNo = groupNo;
    record.userNo = userNo;
    uint8_t image[UserRecord::kSize];
    record.Encode(image);
    users_.key.SetKey(1);
    const bool read = users_.Start(0, image, sizeof image, mode) >= 0 && users_.Read(image, sizeof image, mode) >= 0 &&
                      record.Decode(image, sizeof image);
    userFailure_ = FailureOf(users_, !read);
    if (!read)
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
