/*
 * Reads a whole script into a heap block, then serves reads and seeks by moving a cursor between
 * the block's start and its end. Load has to succeed first: until then Read returns 0 and Seek
 * refuses.
 */
#include "engine/TMFile.h"

#include <cstdlib>
#include <cstring>

TMFile::~TMFile() { std::free(buffer); }

bool TMFile::Load(const char* path) {
    char previous[sizeof this->path];
    std::memcpy(previous, this->path, sizeof previous);
    bool wasOpen = IsOpen();
    if (!Open(path, bfRead | bfBinary | bfMustExist, 64)) {
        // The reader goes on holding the script it had, open as before.
        if (wasOpen && previous[0])
            Open(previous, bfRead | bfBinary | bfMustExist, 64);
        return false;
    }
    int32_t length = Size();
    if (length < 0)
        return false;
    // One spare byte so that an empty script still has a buffer of its own.
    char* block = static_cast<char*>(std::malloc(size_t(length) + 1));
    if (!block)
        return false;
    if (length > 0 && _File<ioBFile>::ReadAt(block, 1, uint32_t(length), 0, SEEK_SET) != uint32_t(length)) {
        std::free(block);
        return false;
    }
    // The old block goes only once the new one is completely read, so a failed read leaves buffer,
    // cursor and size unchanged.
    std::free(buffer);
    buffer = block;
    cursor = block;
    size = uint32_t(length);
    return true;
}

uint32_t TMFile::Read(void* destination, uint32_t n) {
    if (!cursor)
        return 0;
    uint32_t left = size - Position();
    uint32_t count = n < left ? n : left;
    std::memcpy(destination, cursor, count);
    cursor += count;
    return count;
}

bool TMFile::Seek(int32_t offset, int origin) {
    // 64 bits keep a sum of position and offset from wrapping before the range check.
    int64_t target;
    if (origin == 0)
        target = offset;
    else if (origin == 2)
        target = int64_t(size) - offset;
    else
        target = int64_t(Position()) + offset;
    // A target equal to size is allowed and is the state AtEnd reports.
    if (!buffer || target < 0 || target > int64_t(size))
        return false;
    cursor = buffer + target;
    return true;
}
