#include "storage/issystem.h"

#include <cerrno>
#include <cstring>

#include "storage/isentry.h"

namespace {

// open and fcntl take variable arguments, so they cannot stand in the table directly; these
// wrappers have the fixed signatures it needs.
int plainOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int plainLock(int fd, int command, struct flock* range) { return ::fcntl(fd, command, range); }
int plainStat(const char* path, struct stat* info) { return ::stat(path, info); }
int plainFstat(int fd, struct stat* info) { return ::fstat(fd, info); }

// The entries are positional and must keep the order of the members of IsamSystem.
const IsamSystem plainSystem = {
    plainOpen, ::close, ::pread, ::pwrite, plainLock, plainFstat, plainStat, ::unlink, ::rename,
};
// Not null at any time, since issetsystem puts the plain table in place of a null one; issystem
// dereferences it unchecked.
const IsamSystem* current = &plainSystem;

// A file name, suffix included, has at most this many characters.
constexpr size_t maxFileName = 255;
// A link file's first line names the base name in at most this many characters.
constexpr size_t maxLinkLine = 254;

// Reads errno, so call it before anything else that may change errno.
[[noreturn]] void raiseErrno(IsamFile* file, int detail) {
    israise(file, issyserror(errno), detail);
}

}  // namespace

const IsamSystem& issystem() { return *current; }
const IsamSystem& isdefaultsystem() { return plainSystem; }

// Keeps the pointer, not a copy: the table must live as long as it is installed. Passing the
// returned pointer back restores the earlier table.
const IsamSystem* issetsystem(const IsamSystem* ops) {
    const IsamSystem* previous = current;
    current = ops ? ops : &plainSystem;
    return previous;
}

const char* issuffix(int kind) {
    switch (kind) {
    case ifkIndex: return ".idx";
    case ifkData: return ".dat";
    case ifkLki: return ".lki";
    case ifkLock: return ".lck";
    default: return "";
    }
}

// Any failure to open the link file counts as having no link. The name found is not itself looked
// up as a link.
std::string islinkname(IsamFile* file, const std::string& base) {
    std::string link = base + ".lnk";
    int fd = issystem().open(link.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return base;
    // One byte more than the longest line we take, to see a line that is too long.
    char line[maxLinkLine + 2];
    size_t got = 0;
    while (got < sizeof line) {
        ssize_t n = issystem().pread(fd, line + got, sizeof line - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
        if (memchr(line, '\n', got)) break;
    }
    // Closed before the length check, which may raise and would otherwise leave the descriptor
    // open.
    issystem().close(fd);
    if (got == 0) return base;  // a link file without a line is no link
    size_t end = 0;
    while (end < got && line[end] != '\n') ++end;
    // A full buffer without a newline means the line goes on. With 254 characters, CR and LF, the
    // 256 bytes just fit: end is 255, drops to 254 without the CR, and passes.
    bool complete = end < got || got < sizeof line;
    if (end > 0 && line[end - 1] == '\r') --end;
    if (!complete || end > maxLinkLine) israise(file, iseNameTooLong, 0);
    return std::string(line, end);
}

// The limit counts the whole string, directories included: 255 characters pass, 256 raise.
std::string isfilename(IsamFile* file, const std::string& base, int kind) {
    std::string name = islinkname(file, base) + issuffix(kind);
    if (name.size() > maxFileName) israise(file, iseNameTooLong, 0);
    return name;
}

// Returns a reference so that opening and closing can set the slot. ifkLki has a suffix but no
// slot, so it ends in iscorrupt.
int& isdescriptor(IsamFile* file, int kind) {
    switch (kind) {
    case ifkIndex: return file->indexFd;
    case ifkData: return file->dataFd;
    case ifkLock: return file->lockFd;
    default: iscorrupt(file, "ISSYSTEM", kind);
    }
}

void iscreatefile(IsamFile* file, int kind, const std::string& base) {
    int& fd = isdescriptor(file, kind);
    std::string name = isfilename(file, base, kind);
    int flags = O_RDWR | O_CREAT | O_CLOEXEC;
    // An existing index or data file makes creation fail rather than be reused; an existing lock
    // file is simply opened, its content kept.
    if (kind != ifkLock) flags |= O_EXCL;
    int got;
    do {
        got = issystem().open(name.c_str(), flags, 0666);
    } while (got < 0 && errno == EINTR);
    if (got < 0) raiseErrno(file, kind + iccCreate);
    // Set only on success, so a failed call leaves the slot as it was. A descriptor already there
    // is not closed first.
    fd = got;
}

void isopenfile(IsamFile* file, int kind, const std::string& base) {
    int& fd = isdescriptor(file, kind);
    std::string name = isfilename(file, base, kind);
    int flags = ((file->mode & iomReadOnly) ? O_RDONLY : O_RDWR) | O_CLOEXEC;
    int got;
    do {
        got = issystem().open(name.c_str(), flags, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) raiseErrno(file, kind + iccOpen);
    fd = got;
}

// The slot is cleared whatever close reports, so a second call does nothing and cannot close a
// number since given to another file.
void isclosefile(IsamFile* file, int kind) {
    int& fd = isdescriptor(file, kind);
    if (fd >= 0) issystem().close(fd);
    fd = -1;
}

namespace {

// Transfers exactly n bytes at offset; returns the count moved before a failure, with errno
// set (0 when the system reported none: a short transfer at the end of the file).
template <class Buffer, class Call>
size_t transfer(int fd, Buffer buffer, size_t n, int64_t offset, Call call) {
    size_t done = 0;
    while (done < n) {
        // If 1000 of 4096 bytes arrive, the next call asks for 3096 at offset + 1000.
        ssize_t got = call(fd, buffer + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // A call that returns 0 leaves an old errno behind; clearing it lets isreadat tell a
            // short file from a failed read.
            if (got == 0) errno = 0;
            return done;
        }
        done += static_cast<size_t>(got);
    }
    return done;
}

size_t readSome(int fd, void* buffer, size_t n, int64_t offset) {
    return transfer(fd, static_cast<char*>(buffer), n, offset, issystem().pread);
}

size_t writeSome(int fd, const void* buffer, size_t n, int64_t offset) {
    return transfer(fd, static_cast<const char*>(buffer), n, offset, issystem().pwrite);
}

}  // namespace

void isreadat(IsamFile* file, int kind, void* buffer, size_t n, int64_t offset) {
    int fd = isdescriptor(file, kind);
    if (offset < 0) {
        errno = EINVAL;
        raiseErrno(file, kind + iccSeek);
    }
    if (readSome(fd, buffer, n, offset) == n) return;
    // A file shorter than its own header says is damaged.
    if (errno == 0) israise(file, iseCorrupt, kind + iccRead);
    raiseErrno(file, kind + iccRead);
}

void iswriteat(IsamFile* file, int kind, const void* buffer, size_t n, int64_t offset) {
    int fd = isdescriptor(file, kind);
    if (offset < 0) {
        errno = EINVAL;
        raiseErrno(file, kind + iccSeek);
    }
    if (writeSome(fd, buffer, n, offset) == n) return;
    if (errno == 0) errno = ENOSPC;  // a write that moved nothing and said nothing
    raiseErrno(file, kind + iccWrite);
}

bool isreadfd(int fd, void* buffer, size_t n, int64_t offset) {
    return readSome(fd, buffer, n, offset) == n;
}

bool iswritefd(int fd, const void* buffer, size_t n, int64_t offset) {
    return writeSome(fd, buffer, n, offset) == n;
}

// A failed fstat also gives 0, the same as an empty file.
int64_t isfilesize(IsamFile* file, int kind) {
    struct stat info;
    if (issystem().fstat(isdescriptor(file, kind), &info) != 0) return 0;
    return info.st_size;
}

namespace {

// A range of bytes from the file's start; open file description locks: each descriptor is its
// own owner, and the pid stays 0.
struct flock byteRange(short type, int64_t offset, int64_t length) {
    struct flock range;
    memset(&range, 0, sizeof range);
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(length);
    range.l_pid = 0;
    return range;
}

int lockCall(int fd, int command, struct flock& range) {
    int result;
    do {
        result = issystem().lock(fd, command, &range);
    } while (result < 0 && errno == EINTR);
    return result;
}

int lockCall(int fd, short type, int64_t offset, int64_t length, bool wait) {
    struct flock range = byteRange(type, offset, length);
    return lockCall(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, range);
}

}  // namespace

bool islockbytes(IsamFile* file, int kind, int64_t offset, int64_t length, bool wait) {
    int fd = isdescriptor(file, kind);
    if (lockCall(fd, F_WRLCK, offset, length, wait) == 0) return true;
    // Only a refusal without waiting is an answer; other errors raise.
    if (!wait && (errno == EAGAIN || errno == EACCES)) return false;
    raiseErrno(file, kind + iccLock);
}

void isunlockbytes(IsamFile* file, int kind, int64_t offset, int64_t length) {
    int fd = isdescriptor(file, kind);
    if (lockCall(fd, F_UNLCK, offset, length, false) != 0) raiseErrno(file, kind + iccLock);
}

bool isbytesfree(IsamFile* file, int kind, int64_t offset, int64_t length) {
    struct flock range = byteRange(F_WRLCK, offset, length);
    if (lockCall(isdescriptor(file, kind), F_OFD_GETLK, range) != 0) raiseErrno(file, kind + iccLock);
    return range.l_type == F_UNLCK;
}

// Removes the file the link leads to; the ".lnk" file itself stays. The error detail is the kind
// alone.
void isunlinkfile(IsamFile* file, int kind, const std::string& base) {
    std::string name = isfilename(file, base, kind);
    if (issystem().unlink(name.c_str()) != 0) raiseErrno(file, kind);
}

// Each base goes through its own link file. An existing file under the new name is replaced.
void isrenamefile(IsamFile* file, int kind, const std::string& oldBase, const std::string& newBase) {
    std::string from = isfilename(file, oldBase, kind);
    std::string to = isfilename(file, newBase, kind);
    if (issystem().rename(from.c_str(), to.c_str()) != 0) raiseErrno(file, kind);
}

// Device and inode together identify a file whatever its name, so comparing with ispathid shows
// whether a path still leads to the open file. On false the outputs are untouched.
bool isfileid(int fd, dev_t* device, ino_t* inode) {
    struct stat info;
    if (fd < 0 || issystem().fstat(fd, &info) != 0) return false;
    *device = info.st_dev;
    *inode = info.st_ino;
    return true;
}

// Takes the path as given, with no link lookup or suffix.
bool ispathid(const std::string& path, dev_t* device, ino_t* inode) {
    struct stat info;
    if (issystem().stat(path.c_str(), &info) != 0) return false;
    *device = info.st_dev;
    *inode = info.st_ino;
    return true;
}
