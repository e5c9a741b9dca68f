#pragma once
// Reading the header and index of a message file, every size checked against the file's length.
// Shared by the opening of a message file and the reading of texts of other files.

#include <cstdint>
#include <string>
#include <vector>

class TBFile;

struct MessageIndex {
    uint32_t header[6] = {};
    std::vector<uint32_t> offsets;  // count + 1 entries
    uint32_t count = 0;
    uint32_t fileSize = 0;
    bool damaged = false;  // header or index beyond the end of the file

    uint32_t IndexOffset() const { return static_cast<uint32_t>(static_cast<int32_t>(header[0]) / 65536); }
};

// Reads header and index; false (damaged, count 0) when they do not lie inside the file.
bool ReadMessageIndex(TBFile& file, MessageIndex& out);

// Reads length bytes at a file offset; false when they do not all lie inside the file.
bool ReadBytesAt(TBFile& file, uint32_t fileSize, uint64_t offset, uint32_t length, void* out);

// A little-endian 32-bit word at a file offset; false when it does not lie inside the file.
bool ReadWordAt(TBFile& file, uint32_t fileSize, uint64_t offset, uint32_t& value);

// The plain text of a block's length - 5 stored bytes: descrambled under key (0: stored plain),
// up to its first NUL.
std::string BlockText(const char* stored, uint32_t length, uint32_t key);

// Every byte of a text that fails its checksum becomes 0xFF, so that it is never shown.
void BlankText(char* text);
