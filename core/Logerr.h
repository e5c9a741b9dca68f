#pragma once
// TLogerr: a text file of lines ended by one delimiter character. Opening scans the file once and
// records where every line starts, so that lines are read one after the other or by number; it
// also appends formatted lines (the trace log). Settings files, the catalogue and text lists are
// read with it.
//
// A file holds one line more than it has delimiters: an empty file has one empty line, and a
// file whose last line ends with the delimiter has an empty last line.

#include "core/BFile.h"
#include "core/TArray.h"

#include <cstdint>

class TLogerr : public TBFile {
public:
    // Makes its own handle; not opened.
    TLogerr();
    TLogerr(const char* path, uint32_t mode, char delimiter);

    bool Open(const char* path, uint32_t mode, char delimiter);
    // bfSeekEnd is ignored: reading starts at line 1. The index is built also when the open
    // failed (it is then empty).
    bool OpenIn(const char* name, const char* dir, uint32_t mode, char delimiter);
    void BuildIndex(char delimiter);

    // Positions at line n (from 1); the next sequential read returns it.
    bool SeekLine(int32_t n);
    // n = 0: the next line; n > 0: line n. The delimiter is removed. The buffer must hold
    // longest + 1 bytes (allocate it after opening). False when not open, when no line is left,
    // or when line n does not exist.
    bool ReadLine(char* buffer, int32_t n);
    // Writes text and the delimiter at the stream's position (a file opened for appending
    // receives it at its end) and records the line's start. Delimiters inside the text are
    // written as blanks; the caller's text is left as it is. True when the stream was flushed.
    bool AppendLine(const char* text);
    // AppendLine of the formatted text (cut to the format's length + 1023 characters).
    bool Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Every occurrence of from in text becomes to.
    static void ReplaceChar(char* text, char from, char to);

    int32_t LineCount() const { return static_cast<int32_t>(lineStarts.count); }

    char delimiter = '\n';
    // Reading length: at least 1024, and long enough that every line is read whole with its
    // delimiter (a read takes at most longest - 1 characters).
    uint32_t longest = 1024;
    uint32_t current = 1;  // number of the line the next sequential read returns
    TArray<int32_t> lineStarts{10};
};
