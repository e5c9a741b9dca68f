#include "tables/ioIsam.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/SystemError.h"
#include "storage/isam.h"
#include "tables/KeyDesc.h"

ioIsam* GroupTable = nullptr;
ioIsam* UserTable = nullptr;

namespace {

// The highest error number of the C library on this system.
constexpr int kLastSystemError = 133;
constexpr size_t kMessageLength = 1024;
// Records are at most 65535 bytes long (a 16-bit field of the index header).
constexpr size_t kRecordBufferSize = 65536;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A buffer for one engine call, big enough for any record, filled with the caller's bytes and
// zeros after them.
char* RecordBuffer(const void* record, size_t length) {
    static char buffer[kRecordBufferSize];
    if (length > kRecordBufferSize) length = kRecordBufferSize;
    if (record && length) std::memcpy(buffer, record, length);
    std::memset(buffer + length, 0, kRecordBufferSize - length);
    return buffer;
}

void CopyBack(const char* buffer, void* record, size_t length) {
    if (length > kRecordBufferSize) length = kRecordBufferSize;
    if (record && length) std::memcpy(record, buffer, length);
}

bool Exists(const std::string& windowsPath, struct stat* info) {
    return ::stat(platform::NativePath(windowsPath).c_str(), info) == 0;
}

// The Linux base name of a table for the engine: where the index file exists under another
// case (a table made on Windows), the base takes the case of the file on disk.
std::string EngineName(const char* windowsPath) {
    std::string index = platform::NativePath(std::string(windowsPath) + ".idx");
    return index.substr(0, index.size() - 4);
}

// Copies text into a field of size bytes; false when it does not fit.
bool Store(char* field, size_t size, const char* text, size_t length) {
    if (length >= size) return false;
    std::memcpy(field, text, length);
    field[length] = '\0';
    return true;
}

int Fail(int error) {
    iserror = error;
    return -1;
}

}  // namespace

std::string TablePath(const char* courseDir, const char* pictureBase, const char* language,
                      const char* table) {
    std::string path = courseDir ? courseDir : "";
    for (const char* part : {pictureBase, language, table}) {
        path += '\\';
        path += part ? part : "";
    }
    return path;
}

// ---- isamCall ----

isamCall::~isamCall() { std::free(message); }

const char* isamCall::ErrorMessage(const char* format, ...) {
    status = iserror;
    std::free(message);
    message = nullptr;
    std::string text;
    if (format && *format) {
        char formatted[kMessageLength + 1];
        va_list args;
        va_start(args, format);
        platform::VFormatC(formatted, sizeof formatted, format, args);
        va_end(args);
        text = formatted;
        text += " : ";
    }
    text += ErrorText(status);
    message = strdup(text.c_str());
    return message ? message : "";
}

const char* isamCall::ErrorText(int n) {
    if (n >= iseFirst && n <= iseLast) return iserrtext(n);
    if (n >= 0 && n < iseFirst) return platform::ErrnoText(n);
    // The engine reports a system error number that would read as one of its own above them.
    if (n >= isSystemErrorBase + iseFirst && n <= isSystemErrorBase + kLastSystemError)
        return platform::ErrnoText(n - isSystemErrorBase);
    return "";
}

// ---- ioIsam ----

ioIsam::~ioIsam() {
    CheckHandle();
    Close();
}

int ioIsam::Open(const char* tablePath, int openMode) { return OpenOrBuild(tablePath, 0, openMode); }

int ioIsam::OpenOrBuild(const char* tablePath, int recordLength, int openMode) {
    status = 0;
    if (!tablePath || !*tablePath) return Fail(iseBadArgument);
    mode = openMode;

    // Drive, folder (with its trailing separator), name and extension.
    const char* rest = tablePath;
    size_t driveLength = (tablePath[0] && tablePath[1] == ':') ? 2 : 0;
    rest += driveLength;
    const char* fileStart = rest;
    for (const char* p = rest; *p; ++p)
        if (IsSeparator(*p)) fileStart = p + 1;
    const char* dot = std::strrchr(fileStart, '.');
    size_t nameLength = dot ? static_cast<size_t>(dot - fileStart) : std::strlen(fileStart);
    size_t dirLength = static_cast<size_t>(fileStart - rest);
    std::string full = std::string(tablePath, driveLength) + std::string(rest, dirLength) +
                       std::string(fileStart, nameLength);
    if (!Store(drive, sizeof drive, tablePath, driveLength) ||
        !Store(directory, sizeof directory, rest, dirLength) ||
        !Store(name, sizeof name, fileStart, nameLength) ||
        full.size() + 4 >= sizeof path ||  // the data file's name must fit as well
        !Store(path, sizeof path, full.c_str(), full.size()))
        return Fail(iseNameTooLong);
    size_t kept = std::strlen(directory);
    if (kept > 0 && IsSeparator(directory[kept - 1])) directory[kept - 1] = '\0';

    struct stat info;
    bool exists = Exists(full + ".dat", &info);
    missing = exists ? 0 : 1;
    if (!exists && recordLength == 0) return Fail(ENOENT);
    if (exists && !S_ISREG(info.st_mode)) return Fail(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);

    if (!exists) {
        // Make the folders along the path, from the outermost inwards.
        for (const char* p = path + driveLength; *p; ++p) {
            if (!IsSeparator(*p) || p == path + driveLength) continue;
            std::string folder(path, static_cast<size_t>(p - path));
            struct stat folderInfo;
            if (!Exists(folder, &folderInfo))
                ::mkdir(platform::NativePath(folder).c_str(), 0777);
        }
    }

    if (recordLength != 0) {
        Build(path, recordLength, openMode);
    } else {
        OpenTable(path, openMode);
        // A table on a medium that cannot be written opens for reading, without locking.
        if (handle < 0 && (iserror == EACCES || iserror == EROFS) && !(openMode & iomReadOnly))
            OpenTable(path, openMode + iomReadOnly);
    }
    return handle;
}

int ioIsam::Build(const char* tablePath, int recordLength, int openMode) {
    status = 0;
    if (key.nparts <= 0) return Fail(iseBadKey);
    if (!tablePath || !*tablePath) return Fail(iseBadArgument);
    std::string target = tablePath;  // Erase may be handed our own path field
    Erase(target.c_str());
    mode = openMode;
    handle = isbuild(EngineName(target.c_str()).c_str(), recordLength, &key, openMode);
    return handle;
}

int ioIsam::Erase(const char* tablePath) {
    status = 0;
    Close();
    const char* target = (tablePath && *tablePath) ? tablePath : path;
    if (!*target) return Fail(iseBadArgument);
    return iserase(EngineName(target).c_str());
}

int ioIsam::OpenTable(const char* tablePath, int openMode) {
    status = 0;
    Close();
    if (!tablePath || !*tablePath) return Fail(iseBadArgument);
    mode = openMode;
    handle = isopen(EngineName(tablePath).c_str(), openMode);
    return handle;
}

int ioIsam::Close() {
    status = 0;
    if (handle < 0) return 0;
    int result = isclose(handle);
    if (result == 0) handle = -1;
    return result;
}

int ioIsam::CheckHandle() {
    status = 0;
    return isfdcheck(handle);
}

int ioIsam::Read(void* record, size_t length, int readMode) {
    status = 0;
    if (handle < 0) return Fail(iseNotOpen);
    char* buffer = RecordBuffer(record, length);
    int result = isread(handle, buffer, readMode);
    CopyBack(buffer, record, length);
    return result;
}

int ioIsam::Rewrite(const void* record, size_t length) {
    status = 0;
    if (handle < 0) return Fail(iseNotOpen);
    return isrewrite(handle, RecordBuffer(record, length));
}

int ioIsam::Start(int keyLength, const void* record, size_t length, int readMode) {
    status = 0;
    if (handle < 0) return Fail(iseNotOpen);
    if (key.nparts <= 0) return Fail(iseBadKey);
    return isstart(handle, &key, keyLength, RecordBuffer(record, length), readMode);
}
