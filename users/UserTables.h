#pragma once
// What the sign-in list and the options dialog read of the GROUP and USERS tables.
//
// The room reads the tables only through this interface: the program gives IsamUserTables,
// over its table handles (GroupTable, UserTable); tests give fixtures. The calls stand for the
// table operations named beside each one, and the records below carry only the fields this
// room reads.

#include <cstdint>
#include <string>

// The fields of a GroupRecord that the list shows.
struct ListedGroup {
    int32_t groupNo = 1;
    char name[21] = {};
};

// The fields of a UserRecord that the list, the confirmation and the password check read.
struct ListedUser {
    int32_t userNo = 1;
    int32_t groupNo = 1;
    char name[21] = {};
    int32_t step = 1;
    int32_t question = 0;
    int32_t totalQuestions = 0;
    int32_t state = 0;
    uint16_t optionsAllowed = 0;
    char password[22] = {};  // scrambled; empty = none
};

// Why a table could not be opened or read (a missing one too): the table's path, " : " and the
// storage error text, with the system error code whose description captions the box. An empty
// text when there is nothing to tell: the call succeeded, or the table holds no record at or
// after the key asked for.
struct TableFailure {
    std::string text;
    int32_t code = 0;
};

// Read modes of the table operations.
enum UserTableReadMode : int32_t {
    rmEqual = 5,
    rmGreaterOrEqual = 7,
};

class UserTables {
public:
    // GroupTable: key layout 0, then Open(path, 2). False when the table cannot be opened.
    virtual bool OpenGroups(const char* path) = 0;
    // GroupTable: Start on key 0 with a default record of groupNo in mode 7, Read in mode 7.
    virtual bool FirstGroupFrom(int32_t groupNo, ListedGroup& group) = 0;
    // The GROUP table's folder as the table object keeps it: no drive, no trailing backslash.
    virtual std::string GroupFolder() = 0;
    // What the last OpenGroups or FirstGroupFrom leaves to tell.
    virtual TableFailure GroupFailure() = 0;

    // UserTable: key layout 1, then Open(path, 2). False when the table cannot be opened.
    virtual bool OpenUsers(const char* path) = 0;
    // UserTable: key layout 1, Start with a default record of (groupNo, userNo) in mode, Read in
    // mode. False when either fails.
    virtual bool ReadUser(int32_t groupNo, int32_t userNo, int32_t mode, ListedUser& user) = 0;
    // UserTable's ErrorMessage for its path: the path, " : " and the storage error text of the
    // last failure.
    virtual std::string UserError() = 0;
    // The USERS table's folder as the table object keeps it: no drive, no trailing backslash.
    virtual std::string UserFolder() = 0;
    // What the last OpenUsers or ReadUser leaves to tell.
    virtual TableFailure UserFailure() = 0;

protected:
    ~UserTables() = default;
};

// The tables the program gives the room; null until the main window sets them.
extern UserTables* Tables;
