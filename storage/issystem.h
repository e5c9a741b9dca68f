#pragma once
// The file layer: every system call of the engine goes through one small table of operations,
// so that a stand-in can replace it (to fail the k-th read, write or lock in a test).

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "storage/isfile.h"

struct IsamSystem {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*pread)(int fd, void* buffer, size_t n, off_t offset);
    ssize_t (*pwrite)(int fd, const void* buffer, size_t n, off_t offset);
    int (*lock)(int fd, int command, struct flock* range);  // fcntl with F_OFD_* commands
    int (*fstat)(int fd, struct stat* info);
    int (*stat)(const char* path, struct stat* info);
    int (*unlink)(const char* path);
    int (*rename)(const char* from, const char* to);
};

// The operations in use; the plain system calls unless a stand-in is installed.
const IsamSystem& issystem();
const IsamSystem& isdefaultsystem();
// Installs a stand-in (none: the plain system calls); returns the previous table.
const IsamSystem* issetsystem(const IsamSystem* ops);

// File names: the base name resolved through its ".lnk" file, then the kind's suffix.
std::string islinkname(IsamFile* file, const std::string& base);
std::string isfilename(IsamFile* file, const std::string& base, int kind);
const char* issuffix(int kind);

// The descriptor slot of a kind (1, 2 or 7).
int& isdescriptor(IsamFile* file, int kind);

void iscreatefile(IsamFile* file, int kind, const std::string& base);
void isopenfile(IsamFile* file, int kind, const std::string& base);
void isclosefile(IsamFile* file, int kind);
void isreadat(IsamFile* file, int kind, void* buffer, size_t n, int64_t offset);
void iswriteat(IsamFile* file, int kind, const void* buffer, size_t n, int64_t offset);
// Forms without a file structure: false on any failure, nothing raised.
bool isreadfd(int fd, void* buffer, size_t n, int64_t offset);
bool iswritefd(int fd, const void* buffer, size_t n, int64_t offset);
int64_t isfilesize(IsamFile* file, int kind);
// One exclusive lock of a byte range; false when another owner holds part of it (and wait is
// not set). Waiting blocks until the range is free.
bool islockbytes(IsamFile* file, int kind, int64_t offset, int64_t length, bool wait);
void isunlockbytes(IsamFile* file, int kind, int64_t offset, int64_t length);
// Whether islockbytes without waiting would take the range, asked in one call and taking
// nothing: no other owner holds any byte of it.
bool isbytesfree(IsamFile* file, int kind, int64_t offset, int64_t length);
void isunlinkfile(IsamFile* file, int kind, const std::string& base);
void isrenamefile(IsamFile* file, int kind, const std::string& oldBase, const std::string& newBase);
// Device and inode of an open descriptor / of a path; false when unknown.
bool isfileid(int fd, dev_t* device, ino_t* inode);
bool ispathid(const std::string& path, dev_t* device, ino_t* inode);
