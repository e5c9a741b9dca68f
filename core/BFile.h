#pragma once
// Buffered files: every file the program reads or writes goes through this stack.
//   ioBFile          a handle on a C library stream that remembers the last access and error;
//   _File<ioBFile>   the file object that owns such a handle, knows the file's name, folder and
//                    full path, opens with BFileMode bits, creates missing folders and respects
//                    read-only files;
//   TBFile           the file object the program uses; it opens at construction.
//
// Paths are in the program's Windows form ("MSG\GB\COMMON.MSG"); platform::NativePath turns them
// into Linux paths when a file is touched. A file opened without bfBinary is a text file as on
// Windows: CR LF reads as LF and LF is written as CR LF (Linux stdio has no text mode, so the
// translation is done here over a binary stream). Offsets are those of the bytes on disk.
//
// Nothing throws; every operation reports by its result.

#include <cstdint>
#include <cstdio>

// Open-mode bits.
enum BFileMode : uint32_t {
    bfRead = 0x01,
    bfWrite = 0x02,
    bfSeekEnd = 0x04,    // position at the end after opening
    bfAppend = 0x08,
    bfCreate = 0x10,     // create or empty
    bfMustExist = 0x20,  // never create the file or its folders
    bfBinary = 0x80,     // otherwise text: CR LF read as LF, LF written as CR LF
};

// ioBFile::lastOp.
enum BFileAccess : int32_t { baNone = 0, baRead = 1, baWrite = 2 };

// File attributes for _File::SetAttributes. Linux has no hidden attribute: it is ignored.
enum BFileAttribute : uint32_t { faReadOnly = 0x01, faHidden = 0x02 };

// What ioBFile::Open does for the bits r w a c m of a mode: the C library mode ("r", "w", "r+",
// "a", "a+", "w+"; null when the open fails), and whether a missing file is created empty first
// or the file is deleted first.
struct OpenModePlan {
    const char* libraryMode;
    bool createMissing;
    bool deleteFirst;
};
OpenModePlan PlanOpenMode(uint32_t mode);

class ioBFile {
public:
    ioBFile() = default;
    ~ioBFile();  // closes the stream
    ioBFile(const ioBFile&) = delete;
    ioBFile& operator=(const ioBFile&) = delete;

    // Opens path with mode (the open-mode table of PlanOpenMode); any open stream is closed
    // first. share is not used. True when a stream was opened.
    bool Open(const char* path, uint32_t mode, uint32_t share);
    // True when a stream was closed. The stream is forgotten in every case: a stream whose
    // close failed is gone all the same and must never be closed twice.
    bool Close();
    // Reads into buffer until the delimiter has been stored, the end of the file, or max - 1
    // characters; NUL-terminates. Null when no stream is open or the end of the file was already
    // met. Every byte value is data.
    char* ReadLine(char* buffer, int32_t max, char delimiter);
    // With a prefix: "<prefix> : <C library text of the error>\n", kept in errorText and
    // returned. With an empty prefix: "" when a stream is open and has no error, else the C
    // library's text. errorNumber is errno when a stream is open, else EBADF. (No format
    // attribute: the empty prefix is a call of its own, not an empty format.)
    const char* ErrorText(const char* prefixFormat, ...);

    // Lower layer shared by the file classes.
    // The access switch: a stream needs a positioning call between a read and a write.
    void BeforeRead();
    void BeforeWrite();
    // One character (text mode: CR LF reads as LF), or EOF.
    int GetChar();
    // Characters read (text mode translated) into buffer, at most n.
    size_t ReadChars(void* buffer, size_t n);
    // Writes n characters (text mode: each LF as CR LF); false when the stream reports an error.
    bool WriteChars(const void* buffer, size_t n);
    // Same as ReadLine, giving the number of characters stored (0 and no text: nothing read).
    int32_t ReadLineCounted(char* buffer, int32_t max, char delimiter, bool& got);

    FILE* stream = nullptr;
    int32_t lastOp = baNone;
    int32_t errorNumber = 0;
    char* errorText = nullptr;
    bool text = false;  // translate line ends (opened without bfBinary)
};

template <class Handle>
class _File {
public:
    // Takes the handle (made closed by the caller) and owns it from then on.
    explicit _File(Handle* handle);
    // Closes the file, closes the handle once more, deletes it.
    ~_File();
    _File(const _File&) = delete;
    _File& operator=(const _File&) = delete;

    // Splits path into folder and name and calls OpenIn. Paths of 260 characters or more are
    // refused.
    bool Open(const char* path, uint32_t mode, uint32_t share);
    // Opens dir\name: refuses folders and too long names; creates missing folders unless
    // bfMustExist; a read-only file (one without write permission) opens for reading only, any
    // other file for reading and writing.
    bool OpenIn(const char* name, const char* dir, uint32_t mode, uint32_t share);
    bool Reopen();
    // While open: closes, sets the attributes (faReadOnly removes the write permissions; without
    // it a file without any gets the owner's back), reopens without bfCreate at the same place.
    bool SetAttributes(uint32_t attributes);
    bool Flush();
    // Flushes and, only when that worked, closes.
    bool Close();
    bool Seek(int32_t offset, int origin);  // origin: SEEK_SET, SEEK_CUR, SEEK_END
    int32_t Size();
    // Bytes of the whole items read.
    uint32_t Read(void* buffer, uint32_t count, uint32_t size);
    uint32_t ReadAt(void* buffer, uint32_t count, uint32_t size, int32_t offset, int origin);
    // True when the stream has no error afterwards.
    bool Write(const void* buffer, uint32_t count, uint32_t size);
    // Length of the line as read, delimiter included (0 when nothing was read); the delimiter
    // is then removed from the buffer.
    int32_t ReadLine(char* buffer, int32_t max, char delimiter);
    // Writes the formatted text (cut to 2048 characters).
    bool Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool IsOpen() const { return handle && handle->stream; }

    char name[512] = {};  // file name with extension
    char dir[256] = {};   // folder without a trailing '\' (empty when the path had none)
    char path[260] = {};  // dir, '\', name; or name alone
    uint32_t mode = 0;    // effective bits of the last opening
    uint32_t share = 0;   // as given; stored and passed on
    int32_t missing = 0;  // the file did not exist when it was last opened
    int32_t opened = 0;   // the last opening succeeded
    Handle* handle;
};

extern template class _File<ioBFile>;

class TBFile : public _File<ioBFile> {
public:
    explicit TBFile(ioBFile* handle) : _File<ioBFile>(handle) {}
    // Opens at once; opened tells the outcome.
    TBFile(ioBFile* handle, const char* path, uint32_t mode, uint32_t share) : _File<ioBFile>(handle) {
        Open(path, mode, share);
    }
};
