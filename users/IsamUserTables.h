#pragma once
// The program's UserTables: the GROUP and USERS tables through their table handles, with the
// records decoded by their own codecs:
//
//   IsamUserTables tables(*GroupTable, *UserTable);
//   Tables = &tables;

#include "tables/ioIsam.h"
#include "users/UserTables.h"

#include <cstdint>
#include <string>

class IsamUserTables final : public UserTables {
public:
    IsamUserTables(ioIsam& groups, ioIsam& users) : groups_(groups), users_(users) {}

    bool OpenGroups(const char* path) override;
    bool FirstGroupFrom(int32_t groupNo, ListedGroup& group) override;
    std::string GroupFolder() override;
    bool OpenUsers(const char* path) override;
    bool ReadUser(int32_t groupNo, int32_t userNo, int32_t mode, ListedUser& user) override;
    std::string UserError() override;
    std::string UserFolder() override;
    TableFailure GroupFailure() override { return groupFailure_; }
    TableFailure UserFailure() override { return userFailure_; }

private:
    ioIsam& groups_;
    ioIsam& users_;
    TableFailure groupFailure_, userFailure_;
};
