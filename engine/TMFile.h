#pragma once
// TMFile: the reader of a compiled stage script. The whole file is read into memory once, and
// instructions are decoded from the buffer, so that a tick never waits for the disk; jumps are
// moves of the cursor inside the buffer.

#include "core/BFile.h"

#include <cstdint>

class TMFile : public TBFile {
public:
    // Takes the handle (made closed by the caller).
    explicit TMFile(ioBFile* handle) : TBFile(handle) {}
    ~TMFile();
    TMFile(const TMFile&) = delete;
    TMFile& operator=(const TMFile&) = delete;

    // Opens path (binary, must exist) and reads it whole into a new buffer, the cursor at its
    // start. On failure the reader keeps what it held before and returns false.
    bool Load(const char* path);

    // Copies n bytes from the cursor, or the bytes that are left when fewer remain; the cursor
    // moves by the count copied, which is returned.
    uint32_t Read(void* destination, uint32_t n);

    // origin 0: from the start; 2: back from the end; otherwise from the cursor. A result
    // beyond the end (every negative one too) is refused and the cursor stays.
    bool Seek(int32_t offset, int origin);

    uint32_t Position() const { return cursor ? uint32_t(cursor - buffer) : 0; }
    bool AtEnd() const { return cursor && Position() == size; }

    char* buffer = nullptr;
    char* cursor = nullptr;
    uint32_t size = 0;
};
