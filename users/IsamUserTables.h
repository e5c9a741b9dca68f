#pragma once
// The program's UserTables: the GROUP and USERS tables through their table handles, with the
// records decoded by their own codecs. The record types come from the caller, since they live
// in a room above this one:
//
//   IsamUserTables<GroupRecord, UserRecord> tables(*GroupTable, *UserTable);
//   Tables = &tables;
//
// A record type has kSize, a default constructor giving the default image, Encode(out) and
// Decode(in, length), and the fields read below.

#include "storage/isam.h"
#include "tables/ioIsam.h"
#include "users/UserTables.h"

#include <cstdint>
#include <cstdio>
#include <string>

template <class Group, class User>
class IsamUserTables final : public UserTables {
public:
    IsamUserTables(ioIsam& groups, ioIsam& users) : groups_(groups), users_(users) {}

    bool OpenGroups(const char* path) override {
        groups_.key.SetKey(0);
        return groups_.Open(path, iomInOut) >= 0;
    }

    bool FirstGroupFrom(int32_t groupNo, ListedGroup& group) override {
        Group record;
        record.groupNo = groupNo;
        uint8_t image[Group::kSize];
        record.Encode(image);
        if (groups_.Start(0, image, sizeof image, irmGreaterEqual) < 0 ||
            groups_.Read(image, sizeof image, irmGreaterEqual) < 0 || !record.Decode(image, sizeof image))
            return false;
        group.groupNo = record.groupNo;
        std::snprintf(group.name, sizeof group.name, "%s", record.name);
        return true;
    }

    std::string GroupFolder() override { return groups_.directory; }

    bool OpenUsers(const char* path) override {
        users_.key.SetKey(1);
        return users_.Open(path, iomInOut) >= 0;
    }

    bool ReadUser(int32_t groupNo, int32_t userNo, int32_t mode, ListedUser& user) override {
        User record;
        record.groupNo = groupNo;
        record.userNo = userNo;
        uint8_t image[User::kSize];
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

    std::string UserError() override { return users_.ErrorMessage("%s", users_.path); }
    std::string UserFolder() override { return users_.directory; }

private:
    ioIsam& groups_;
    ioIsam& users_;
};
