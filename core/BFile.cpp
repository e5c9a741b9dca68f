/*
 * Turns open-mode bits into C library calls and builds a named file object on top. A path goes
 * from Open to OpenIn, which splits, checks and stores it, then through Reopen to the handle,
 * where PlanOpenMode picks the library mode. Reads and writes announce their direction to the
 * handle before touching the stream. The handle's stream is the shared state: null means closed,
 * and IsOpen tests just that. path, mode and share are kept because Reopen opens from them alone.
 */
#include "core/BFile.h"

#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/SystemError.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Read and write together (0x03) give "r+" with a missing file created first, so existing contents
// survive; adding bfCreate (0x13) gives "w+", which empties the file. Append takes precedence over
// create, and as "a" never empties a file, append with create deletes it first.
OpenModePlan PlanOpenMode(uint32_t mode) {
    bool r = mode & bfRead, w = mode & bfWrite, a = mode & bfAppend, c = mode & bfCreate, m = mode & bfMustExist;
    if (!w) {
        // Nothing to open for: neither access bit is set, or a file would be created that could
        // not be written.
        if (!r || c)
            return {nullptr, false, false};
        return {"r", false, false};
    }
    if (!r) {
        if (a)
            return {"a", false, c};
        if (c || !m)
            return {"w", false, false};
        // "w" would create a missing file, which bfMustExist forbids; "r+" fails instead, and
        // leaves existing contents in place.
        return {"r+", false, false};
    }
    if (a)
        return {"a+", false, c};
    if (c)
        return {"w+", false, false};
    return {"r+", !m, false};
}

// ---- ioBFile ----

ioBFile::~ioBFile() {
    Close();
    std::free(errorText);
}

bool ioBFile::Open(const char* path, uint32_t mode, uint32_t /*share*/) {
    // A fresh stream has no previous access, so the first read or write needs no repositioning.
    lastOp = baNone;
    errorNumber = 0;
    std::free(errorText);
    errorText = nullptr;
    if (stream)
        Close();
    OpenModePlan plan = PlanOpenMode(mode);
    if (!plan.libraryMode || !path) {
        errno = EINVAL;
        return false;
    }
    std::string native = platform::NativePath(path);
    if (plan.deleteFirst)
        unlink(native.c_str());
    if (plan.createMissing) {
        // No O_TRUNC, so an existing file keeps its contents. A failure is not reported here; the
        // fopen below then fails by itself.
        int fd = ::open(native.c_str(), O_WRONLY | O_CREAT, 0666);
        if (fd >= 0)
            ::close(fd);
    }
    // Always a binary stream: text mode is our own translation.
    std::string libraryMode = std::string(plan.libraryMode) + "b";
    stream = std::fopen(native.c_str(), libraryMode.c_str());
    if (!stream)
        return false;
    text = !(mode & bfBinary);
    if (mode & bfSeekEnd)
        std::fseek(stream, 0, SEEK_END);
    return true;
}

bool ioBFile::Close() {
    if (!stream)
        return false;
    int result = std::fclose(stream);
    stream = nullptr;
    return result == 0;
}

// The C standard requires a positioning call when switching direction on an update stream; seeking
// by 0 meets that without moving. The direction is recorded even when no stream is open.
void ioBFile::BeforeRead() {
    if (lastOp == baWrite && stream)
        std::fseek(stream, 0, SEEK_CUR);
    lastOp = baRead;
}

void ioBFile::BeforeWrite() {
    if (lastOp == baRead && stream)
        std::fseek(stream, 0, SEEK_CUR);
    lastOp = baWrite;
}

// Needs an open stream. A CR is dropped only directly before an LF: CR CR LF reads as CR, LF, and
// a CR at the end of the file stays a CR. The character after a lone CR is pushed back, so it is
// not lost.
int ioBFile::GetChar() {
    int c = std::getc(stream);
    if (!text || c != '\r')
        return c;
    int next = std::getc(stream);
    if (next == '\n')
        return '\n';
    if (next != EOF)
        std::ungetc(next, stream);
    return '\r';
}

size_t ioBFile::ReadChars(void* buffer, size_t n) {
    if (!stream)
        return 0;
    if (!text)
        return std::fread(buffer, 1, n, stream);
    unsigned char* out = static_cast<unsigned char*>(buffer);
    size_t k = 0;
    // k < n is tested before GetChar, so no character is taken that has no room. n counts
    // translated characters: the 4 bytes a, CR, LF, b fill only 3.
    for (int c; k < n && (c = GetChar()) != EOF; ++k)
        out[k] = static_cast<unsigned char>(c);
    return k;
}

bool ioBFile::WriteChars(const void* buffer, size_t n) {
    if (!stream)
        return false;
    const char* p = static_cast<const char*>(buffer);
    if (!text) {
        std::fwrite(p, 1, n, stream);
    } else {
        const char* end = p + n;
        // Writes the stretches between line feeds whole: "a\nb" goes out as "a", CR LF, "b", 4
        // bytes. A CR already before the LF is not recognised and is written as well.
        while (p < end) {
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            const char* stop = lf ? lf : end;
            std::fwrite(p, 1, size_t(stop - p), stream);
            if (lf)
                std::fwrite("\r\n", 1, 2, stream);
            p = lf ? lf + 1 : end;
        }
    }
    // The error flag of a stream stays set, so an earlier failure also makes this false.
    return !std::ferror(stream);
}

// got tells an empty result from no read at all. When a file ends with the delimiter, the call
// after the last line meets the end, stores an empty string and still sets got; the next call
// leaves it false.
int32_t ioBFile::ReadLineCounted(char* buffer, int32_t max, char delimiter, bool& got) {
    BeforeRead();
    got = false;
    if (!stream || std::feof(stream) || max < 1 || !buffer)
        return 0;
    int32_t n = 0;
    // GetChar returns 0 to 255, so the delimiter must be unsigned too; a signed 0xFF would equal
    // EOF and never match a byte.
    int stop = static_cast<unsigned char>(delimiter);
    while (n < max - 1) {
        int c = GetChar();
        if (c == EOF)
            break;
        buffer[n++] = static_cast<char>(c);
        if (c == stop)
            break;
    }
    buffer[n] = '\0';
    got = true;
    return n;
}

char* ioBFile::ReadLine(char* buffer, int32_t max, char delimiter) {
    bool got = false;
    ReadLineCounted(buffer, max, delimiter, got);
    return got ? buffer : nullptr;
}

const char* ioBFile::ErrorText(const char* prefixFormat, ...) {
    // errno is saved first, before the calls below can change it.
    errorNumber = stream ? errno : EBADF;
    std::free(errorText);
    errorText = nullptr;
    if (prefixFormat && *prefixFormat) {
        char prefix[1025];
        va_list args;
        va_start(args, prefixFormat);
        platform::VFormatC(prefix, sizeof prefix, prefixFormat, args);
        va_end(args);
        std::string text = std::string(prefix) + " : " + platform::ErrnoText(errorNumber) + "\n";
        // The object owns this copy; the returned pointer is good until the next ErrorText or
        // Open, or until the handle is destroyed.
        errorText = strdup(text.c_str());
        return errorText ? errorText : "";
    }
    if (stream && !std::ferror(stream))
        return "";
    return platform::ErrnoText(errorNumber);
}

// ---- _File ----

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDrive(const char* p) {
    return p[0] && p[1] == ':' && (std::isalpha(static_cast<unsigned char>(p[0])) || p[0] == '?');
}

// Creates every missing folder along path: for each separator from the left, the text before it.
void CreateFolders(const char* path) {
    size_t length = std::strlen(path);
    // For "A\B\c.txt" this makes "A", then "A\B"; the last part has no separator after it and is
    // left alone. Starting at 1 skips a leading root separator, and of doubled separators only the
    // first counts.
    for (size_t k = 1; k < length; ++k) {
        if (!IsSeparator(path[k]) || IsSeparator(path[k - 1]))
            continue;
        std::string prefix(path, k);
        if (prefix.size() == 2 && HasDrive(prefix.c_str()))
            continue;  // the drive root
        std::string native = platform::NativePath(prefix);
        struct stat st;
        // The result is not checked: if a folder cannot be made, opening the file fails later.
        if (stat(native.c_str(), &st) != 0)
            mkdir(native.c_str(), 0777);
    }
}

// A file counts as read-only when it cannot be written: no write permission in its mode (as a
// Windows read-only attribute, whoever we are), or none for us.
bool IsReadOnly(const std::string& native, const struct stat& st) {
    // The mode bits are tested as well because access lets root write regardless of them.
    return (st.st_mode & 0222) == 0 || access(native.c_str(), W_OK) != 0;
}

}  // namespace

template <class Handle>
_File<Handle>::_File(Handle* h) : handle(h) {}

template <class Handle>
_File<Handle>::~_File() {
    Close();
    if (handle) {
        // Close leaves the stream open when its flush fails, so the handle is closed directly too;
        // on a closed handle this does nothing.
        handle->Close();
        delete handle;
    }
}

template <class Handle>
bool _File<Handle>::Open(const char* fullPath, uint32_t mode_, uint32_t share_) {
    if (!fullPath || std::strlen(fullPath) >= sizeof path) {
        opened = 0;
        return false;
    }
    // No short aliases of long names here: the path itself.
    size_t drive = HasDrive(fullPath) ? 2 : 0;
    size_t lastSeparator = std::string::npos;
    // In "C:\MSG\A.TXT" the last separator is at 6, giving folder "C:\MSG" and name "A.TXT".
    for (size_t k = drive; fullPath[k]; ++k)
        if (IsSeparator(fullPath[k]))
            lastSeparator = k;
    std::string folder, fileName;
    if (lastSeparator == std::string::npos) {
        folder.assign(fullPath, drive);
        fileName = fullPath + drive;
    } else {
        folder.assign(fullPath, lastSeparator);
        fileName = fullPath + lastSeparator + 1;
        // A file at the root of the current drive ("\x.txt") keeps its root.
        if (folder.empty())
            folder.assign(1, fullPath[lastSeparator]);
    }
    return OpenIn(fileName.c_str(), folder.c_str(), mode_, share_);
}

// opened is 0 until the very end, so each early return reports failure. name, dir and path are
// overwritten only after all length checks, so a refused name leaves the old ones in place.
template <class Handle>
bool _File<Handle>::OpenIn(const char* name_, const char* dir_, uint32_t mode_, uint32_t share_) {
    opened = 0;
    // Reopening a file object leaves the file it had.
    if (IsOpen()) {
        Close();
        handle->Close();
    }
    if (!name_)
        name_ = "";
    if (!dir_)
        dir_ = "";
    size_t dirLength = std::strlen(dir_), nameLength = std::strlen(name_);
    if (dirLength >= sizeof dir || nameLength >= sizeof name)
        return false;
    std::string joined = dir_;
    // "MSG\GB" and "A.MSG" join to "MSG\GB\A.MSG"; a folder that already ends in a separator, such
    // as the root, gets no second one.
    if (!joined.empty() && !IsSeparator(joined.back()))
        joined += '\\';
    joined += name_;
    if (dirLength == 0)
        joined = name_;
    if (joined.empty() || joined.size() >= sizeof path)
        return false;
    std::memcpy(name, name_, nameLength + 1);
    std::memcpy(dir, dir_, dirLength + 1);
    std::memcpy(path, joined.c_str(), joined.size() + 1);

    std::string native = platform::NativePath(path);
    struct stat st;
    bool exists = stat(native.c_str(), &st) == 0;
    missing = exists ? 0 : 1;
    // Folders, devices and pipes are refused; only regular files go on.
    if (exists && !S_ISREG(st.st_mode))
        return false;
    if (!exists && !(mode_ & bfMustExist)) {
        CreateFolders(path);
        native = platform::NativePath(path);
    }
    // A request to write a read-only file still opens, for reading: 0x12 becomes 0x13, then 0x01,
    // which plans "r". Leaving bfCreate set without bfWrite would make the plan fail. Other files
    // gain both access bits, so even a read request creates a missing file unless bfMustExist is
    // set.
    if (exists && IsReadOnly(native, st))
        mode_ = (mode_ | bfRead) & ~uint32_t(bfWrite | bfAppend | bfCreate);
    else
        mode_ |= bfRead | bfWrite;
    // Linux has no hidden attribute: nothing to clear now or to set again once open.
    mode = mode_;
    share = share_;
    opened = Reopen() ? 1 : 0;
    return opened != 0;
}

template <class Handle>
bool _File<Handle>::Reopen() {
    return handle->Open(path, mode, share) && !std::ferror(handle->stream);
}

// The result tells only whether the permissions were set; whether the file is open again is in
// opened. The position is taken before closing, since the new stream starts afresh.
template <class Handle>
bool _File<Handle>::SetAttributes(uint32_t attributes) {
    if (!IsOpen())
        return false;
    off_t position = ftello(handle->stream);
    Close();
    std::string native = platform::NativePath(path);
    bool set = false;
    struct stat st;
    if (stat(native.c_str(), &st) == 0) {
        mode_t permissions = st.st_mode & 07777;
        // Making 0644 read-only gives 0444; clearing that gives 0644 again. A file with some write
        // permission left is not changed by clearing.
        if (attributes & faReadOnly)
            permissions &= ~mode_t(0222);
        else if ((permissions & 0222) == 0)
            permissions |= S_IWUSR;
        set = chmod(native.c_str(), permissions) == 0;
    }
    // Reopening must never empty the file.
    mode &= ~uint32_t(bfCreate | 0x40);
    opened = Reopen() ? 1 : 0;
    if (IsOpen())
        fseeko(handle->stream, position, SEEK_SET);
    return set;
}

template <class Handle>
bool _File<Handle>::Flush() {
    return IsOpen() && std::fflush(handle->stream) == 0;
}

template <class Handle>
bool _File<Handle>::Close() {
    return Flush() && handle->Close();
}

template <class Handle>
bool _File<Handle>::Seek(int32_t offset, int origin) {
    return IsOpen() && fseeko(handle->stream, offset, origin) == 0;
}

// Seeks to the end and back, so the position is kept; seeking also writes out buffered data, which
// is therefore counted. The size is in bytes on disk, before line-end translation.
template <class Handle>
int32_t _File<Handle>::Size() {
    if (!IsOpen())
        return 0;
    off_t position = ftello(handle->stream);
    fseeko(handle->stream, 0, SEEK_END);
    off_t size = ftello(handle->stream);
    fseeko(handle->stream, position, SEEK_SET);
    return size < 0 ? 0 : static_cast<int32_t>(size);
}

template <class Handle>
uint32_t _File<Handle>::Read(void* buffer, uint32_t count, uint32_t size) {
    handle->BeforeRead();
    if (!IsOpen() || size == 0)
        return 0;
    // Multiplied in 64 bits: 65536 items of 65536 bytes would wrap to 0 in 32 bits, but here
    // exceed the limit and are refused.
    uint64_t wanted = uint64_t(count) * size;
    if (wanted > UINT32_MAX)
        return 0;
    size_t got = handle->ReadChars(buffer, size_t(wanted));
    // Rounds down to whole items: 10 bytes of size 4 give 10 / 4 * 4 = 8. The 2 spare bytes are in
    // the buffer all the same, and the stream has moved past them.
    return static_cast<uint32_t>(got / size * size);
}

template <class Handle>
uint32_t _File<Handle>::ReadAt(void* buffer, uint32_t count, uint32_t size, int32_t offset, int origin) {
    return Seek(offset, origin) ? Read(buffer, count, size) : 0;
}

template <class Handle>
bool _File<Handle>::Write(const void* buffer, uint32_t count, uint32_t size) {
    handle->BeforeWrite();
    if (!IsOpen())
        return false;
    return handle->WriteChars(buffer, size_t(count) * size);
}

// The length still counts the removed delimiter, so an empty line returns 1 and stays distinct
// from 0. "ab" with its delimiter returns 3, without it at the end of the file 2.
template <class Handle>
int32_t _File<Handle>::ReadLine(char* buffer, int32_t max, char delimiter) {
    bool got = false;
    int32_t n = handle->ReadLineCounted(buffer, max, delimiter, got);
    if (got && n > 0 && buffer[n - 1] == delimiter)
        buffer[n - 1] = '\0';
    return n;
}

template <class Handle>
bool _File<Handle>::Printf(const char* format, ...) {
    if (!IsOpen())
        return false;
    char text[2049];
    va_list args;
    va_start(args, format);
    int n = platform::VFormatC(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return false;
    // The length is that of the text in the buffer, not n, so exactly what was stored is written.
    // Going through Write also translates line ends in a text file.
    return Write(text, static_cast<uint32_t>(std::strlen(text)), 1);
}

// The member bodies live here rather than in the header, so a further handle type would need its
// own instantiation.
template class _File<ioBFile>;
