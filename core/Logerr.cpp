/*
 * Reads and appends delimited text lines with the help of an index of line starts. Opening runs
 * BuildIndex, which scans the whole file, sizes longest and returns to the start; sequential reads
 * then follow the stream position while current counts along. AppendLine moves the stream without
 * touching current, so call SeekLine before reading on after an append.
 */
#include "core/Logerr.h"

#include "platform/Format.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kShortestReadingLength = 1024;
constexpr uint32_t kShare = 64;

}  // namespace

TLogerr::TLogerr() : TBFile(new ioBFile) {}

TLogerr::TLogerr(const char* path, uint32_t mode, char delimiter_) : TBFile(new ioBFile) {
    Open(path, mode, delimiter_);
}

bool TLogerr::Open(const char* path, uint32_t mode, char delimiter_) {
    return OpenIn(path, "", mode, delimiter_);
}

bool TLogerr::OpenIn(const char* name_, const char* dir_, uint32_t mode_, char delimiter_) {
    mode_ &= ~uint32_t(bfSeekEnd);
    if (dir_ && *dir_)
        _File::OpenIn(name_, dir_, mode_, kShare);
    else
        _File::Open(name_, mode_, kShare);
    // Reset on each open because BuildIndex only ever raises it.
    longest = kShortestReadingLength;
    BuildIndex(delimiter_);
    return opened != 0;
}

void TLogerr::BuildIndex(char delimiter_) {
    delimiter = delimiter_;
    current = 1;
    lineStarts.Clear();
    if (!IsOpen())
        return;
    if (Seek(0, SEEK_SET))
        lineStarts.Append(0);
    handle->BeforeRead();
    // A read takes at most longest - 1 characters: a delimited line needs room for its
    // delimiter too, or the delimiter would be left for the next read and every later line would
    // come one read late.
    const int stop = static_cast<unsigned char>(delimiter);
    uint32_t length = 0;
    for (int c; (c = handle->GetChar()) != EOF;) {
        if (c != stop) {
            ++length;
            continue;
        }
        // The delimiter has just been read, so the position is the next line's start: "ab", a
        // delimiter and "cd" give the starts 0 and 3.
        lineStarts.Append(static_cast<int32_t>(ftello(handle->stream)));
        // Room for the delimiter and the NUL: a line of 2000 characters makes longest 2002.
        if (length + 2 > longest)
            longest = length + 2;
        length = 0;
    }
    // The last line has no delimiter, so it needs room for the NUL alone.
    if (length + 1 > longest)
        longest = length + 1;
    Seek(0, SEEK_SET);
}

bool TLogerr::SeekLine(int32_t n) {
    if (!IsOpen() || n < 1 || n > LineCount())
        return false;
    current = static_cast<uint32_t>(n);
    return Seek(*lineStarts.At(lineStarts.lower + n - 1), SEEK_SET);
}

bool TLogerr::ReadLine(char* buffer, int32_t n) {
    if (!IsOpen() || !buffer)
        return false;
    if (n == 0) {
        // There is no seek on this path. Once the last line is read, current is one above the
        // count and reading ends.
        if (current > lineStarts.count)
            return false;
    } else if (!SeekLine(n)) {
        return false;
    }
    // Cleared first so that a read which stores nothing leaves an empty line, not the previous
    // one.
    buffer[0] = '\0';
    _File::ReadLine(buffer, static_cast<int32_t>(longest), delimiter);
    ++current;
    return true;
}

bool TLogerr::AppendLine(const char* text) {
    if (!IsOpen())
        return false;
    std::string line = text ? text : "";
    // Done on the copy; a delimiter left inside would split the entry in two at the next scan.
    ReplaceChar(line.data(), delimiter, ' ');
    line += delimiter;
    // An appending stream writes at the end whatever its position: record where the line lands.
    if (mode & bfAppend)
        fseeko(handle->stream, 0, SEEK_END);
    // Taken before the write, while the position is still the start of this line.
    lineStarts.Append(static_cast<int32_t>(ftello(handle->stream)));
    Write(line.data(), static_cast<uint32_t>(line.size()), 1);
    return Flush();
}

bool TLogerr::Printf(const char* format, ...) {
    if (!format)
        return false;
    std::vector<char> text(std::strlen(format) + 1024);
    va_list args;
    va_start(args, format);
    int n = platform::VFormatC(text.data(), text.size(), format, args);
    va_end(args);
    if (n < 0)
        return false;
    return AppendLine(text.data());
}

void TLogerr::ReplaceChar(char* text, char from, char to) {
    for (char* p = text; p && *p; ++p)
        if (*p == from)
            *p = to;
}
