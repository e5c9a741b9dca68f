#pragma once
// Names and blocks of the main window's session that tests and the server exchange share.

#include <cstdint>
#include <string>

// "<course folder>\CTX\CTX<user>.<group>": the stage context of a user.
std::string UserContextPath(int32_t userNo, int32_t groupNo);
// The stage context of a question, kept per question with the question-context option; empty
// when the course prefix is not a plain code.
std::string SessionQuestionContextPath(int32_t step, int32_t question);
// A local path of the course (a table, or a score or history file beside the tables) as the
// storage server names it: "?:\" and the path without its drive; a course folder given relative
// to the program's folder (".") lies at the root of the server's drive.
std::string RemoteName(const std::string& localPath);
// The 63-byte block that announces a trainee to the storage server: the product title, the
// group name and the user name, each in a 21-byte NUL-terminated field.
void BuildAnnounceBlock(uint8_t* block, const char* title, const char* group, const char* user);
